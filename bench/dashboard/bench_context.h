#pragma once

#include "providers/app_context.h"

/// The window's context against the bench's panel, with its preferences in `preferences`.
inline AppContext::Options contextOptions(const QString &panelHost, const QString &preferences)
{
    AppContext::Options options;
    options.settings.panelHost = panelHost;
    options.preferencesPath = preferences;
    return options;
}
