/*
 * Keeps one replaceable handler and passes each call to it, handing its reply back unchanged to
 * the awaiting caller.
 */
#include "method_channel.h"

MethodChannel::MethodChannel(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{ }

void MethodChannel::setMethodCallHandler(Handler handler)
{
    // An empty handler unregisters, because invokeMethod tests for one before calling.
    m_handler = std::move(handler);
}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments)
{
    if (!m_handler)
        co_return MethodResult::error(QStringLiteral("Unregistered"), std::nullopt,
            QString(QStringLiteral("No handler on channel ") + m_name));
    auto handler = m_handler; // the handler may be replaced while this call waits
    co_return co_await handler(MethodCall{std::move(method), std::move(arguments)});
}
