#pragma once

#include "services/method_channel.h"

#include <qcoro/qcorotask.h>

class AppCleanupService;

/// Answers the host's calls on "com.pelko.app/cleanup" with the clean-up service.
class PlatformChannelService
{
public:
    static constexpr auto kChannelName = "com.pelko.app/cleanup";

    /// `cleanup` must outlive the registration.
    explicit PlatformChannelService(AppCleanupService &cleanup);
    /// Unregisters the handler if it is still this service's.
    ~PlatformChannelService();
    PlatformChannelService(const PlatformChannelService &) = delete;
    PlatformChannelService &operator=(const PlatformChannelService &) = delete;
    /// Registers the handler on the channel.
    QCoro::Task<void> initialize();
    QCoro::Task<MethodResult> _handleMethodCall(MethodCall call);

private:
    AppCleanupService &m_cleanup;
    bool m_registered = false;
};
