#include "url_launcher.h"

#include <QDesktopServices>

UrlLauncher desktopUrlLauncher()
{
    return [](const QUrl &url) {
        // An address without a scheme would be read as a local file.
        if (!url.isValid() || url.scheme().isEmpty())
            return false;
        return QDesktopServices::openUrl(url);
    };
}
