#pragma once

#include "services/method_channel.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class AppCleanupService;

/// Answers the host's calls on "com.pelko.app/cleanup" with the clean-up service.
class PlatformChannelService
{
public:
    static constexpr auto kChannelName = "com.pelko.app/cleanup";

    /// Answers on `channel` (named kChannelName by its owner); `cleanup` must outlive the
    /// registration.
    PlatformChannelService(MethodChannel &channel, AppCleanupService &cleanup);
    /// Unregisters the handler.
    ~PlatformChannelService();
    PlatformChannelService(const PlatformChannelService &) = delete;
    PlatformChannelService &operator=(const PlatformChannelService &) = delete;
    /// Registers the handler on the channel.
    QCoro::Task<void> initialize();
    QCoro::Task<MethodResult> _handleMethodCall(MethodCall call);

private:
    QPointer<MethodChannel> m_channel;
    AppCleanupService &m_cleanup;
    bool m_registered = false;
};
