/*
 * Plays a VPN service whose results the test sets in public fields: each request is logged in
 * calls, then answered with the matching result and status. A gate is held in a local while it is
 * awaited, so it outlives a reset of the field. That lets disconnect() take connectGate away and
 * complete it while a connect is still waiting on it.
 */
#include "scripted_vpn_service.h"

#include "ui/completion.h"

#include <utility>

ScriptedVpnService::ScriptedVpnService()
    : VpnService(nullptr)
{ }

ScriptedVpnService::~ScriptedVpnService() = default;

qsizetype ScriptedVpnService::count(const QString &verb) const
{
    qsizetype n = 0;
    for (const QString &call : calls)
        n += call == verb || call.startsWith(verb + u' ') ? 1 : 0;
    return n;
}

void ScriptedVpnService::coreEnds()
{
    setConnected(false);
    setStatus(VpnStatus::disconnected);
}

QCoro::Task<void> ScriptedVpnService::initialize()
{
    calls.append(QStringLiteral("initialize"));
    if (auto held = initializeGate)
        co_await Completion::wait(held);
    setConnected(runningAtStart);
}

QCoro::Task<bool> ScriptedVpnService::connect(const V2BoardNode &node)
{
    calls.append(QStringLiteral("connect ") + node.name);
    if (auto held = connectGate)
        co_await Completion::wait(held);
    setConnected(connectResult);
    if (connectResult)
        setStatus(VpnStatus::connected);
    co_return connectResult;
}

QCoro::Task<bool> ScriptedVpnService::disconnect()
{
    calls.append(QStringLiteral("disconnect"));
    if (auto held = std::exchange(connectGate, nullptr)) {
        // Must come before complete(): the waiting connect reads connectResult when it resumes. It
        // stays false for later connects until the test sets it again.
        connectResult = false;
        held->complete({});
    }
    setConnected(false);
    setStatus(VpnStatus::disconnected);
    co_return disconnectResult;
}

QCoro::Task<bool> ScriptedVpnService::switchNode(const V2BoardNode &node)
{
    calls.append(QStringLiteral("switch ") + node.name);
    if (!switchResult && switchEndsCore)
        coreEnds();
    co_return switchResult;
}

QCoro::Task<int> ScriptedVpnService::getLatency(const V2BoardNode &node)
{
    calls.append(QStringLiteral("latency ") + node.name);
    co_return latency;
}
