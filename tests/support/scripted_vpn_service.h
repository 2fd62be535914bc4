#pragma once

#include "services/vpn_service.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>

class Completion;

/// A facade whose answers the test scripts: it records what it was asked to do, and its start
/// and its connect can be held open until the test completes a gate.
class ScriptedVpnService : public VpnService
{
public:
    ScriptedVpnService();
    ~ScriptedVpnService() override;

    bool runningAtStart = false;
    bool connectResult = true;
    bool disconnectResult = true;
    bool switchResult = true;
    /// A failed switch keeps the old core, or with this set loses it.
    bool switchEndsCore = false;
    int latency = 42;
    /// "initialize", "connect NAME", "disconnect", "switch NAME", "latency NAME", in order.
    QStringList calls;
    /// initialize() waits for it when set.
    std::shared_ptr<Completion> initializeGate;
    /// connect() waits for it when set; a disconnect cancels that connect, which then ends
    /// false, as the engine does.
    std::shared_ptr<Completion> connectGate;

    /// How many calls began with `verb` ("connect", "disconnect", ...).
    [[nodiscard]] qsizetype count(const QString &verb) const;
    /// The core ends on its own, as the facade's status mirror sees it.
    void coreEnds();

    QCoro::Task<void> initialize() override;
    QCoro::Task<bool> connect(const V2BoardNode &node) override;
    // Like the real facade, it reports disconnected whether or not the engine agreed.
    QCoro::Task<bool> disconnect() override;
    QCoro::Task<bool> switchNode(const V2BoardNode &node) override;
    QCoro::Task<int> getLatency(const V2BoardNode &node) override;
};
