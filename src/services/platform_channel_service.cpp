/*
 * Links the host's channel to the clean-up service: initialize() installs a handler that picks the
 * service call by method name, and the destructor removes it. Unknown names get an error reply.
 */
#include "platform_channel_service.h"

#include "services/app_cleanup_service.h"
#include "utils/log_categories.h"

#include <QVariantMap>

PlatformChannelService::PlatformChannelService(MethodChannel &channel, AppCleanupService &cleanup)
    : m_channel(&channel)
    , m_cleanup(cleanup)
{ }

PlatformChannelService::~PlatformChannelService()
{
    // Without a prior initialize(), a handler set by someone else stays in place.
    if (m_registered && m_channel)
        m_channel->setMethodCallHandler({});
}

QCoro::Task<void> PlatformChannelService::initialize()
{
    if (!m_channel)
        co_return;
    m_registered = true;
    // The handler captures this, so it must not outlast the object.
    m_channel->setMethodCallHandler(
        [this](MethodCall call) { return _handleMethodCall(std::move(call)); });
    co_return;
}

QCoro::Task<MethodResult> PlatformChannelService::_handleMethodCall(MethodCall call)
{
    if (call.method == u"cleanupOnExit") {
        qCDebug(lcCleanup).noquote() << QStringLiteral("收到退出清理请求");
        co_await m_cleanup.cleanupOnExit();
        co_return MethodResult::success(true);
    }
    if (call.method == u"getCleanupStatus") {
        const auto entries = co_await m_cleanup.getCleanupStatus();
        QVariantList ordered; // a list of pairs keeps the order the reply promises
        // Each pair is wrapped in a QVariant, since appending a bare QVariantList would splice its
        // items into the outer list.
        for (const auto &[key, value] : entries)
            ordered.append(QVariant::fromValue(QVariantList{key, value}));
        co_return MethodResult::success(ordered);
    }
    co_return MethodResult::error(QStringLiteral("Unimplemented"), std::nullopt,
        QString(QStringLiteral("Method ") + call.method + QStringLiteral(" not implemented")));
}
