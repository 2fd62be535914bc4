/*
 * Assembles the platform objects for one host, with their files placed in the config folder.
 */
#include "engine_platform.h"

#include <QDir>

EnginePlatform makeEnginePlatform(
    ProcessRunner &runner, const QString &configDir, HostPlatform platform)
{
    const QDir dir(configDir);
    EnginePlatform set;
    set.registry = std::make_unique<CoreRegistry>(dir.filePath(QStringLiteral("cores.pid")));
    if (platform == HostPlatform::Windows) {
        set.location = std::make_unique<WindowsCoreLocation>();
        set.stopper = std::make_unique<WindowsCoreStopper>(runner);
        set.proxy = std::make_unique<WindowsRegistryProxy>(runner);
    } else {
        set.location = std::make_unique<LinuxCoreLocation>();
        // The stopper keeps a reference to the registry object itself. Moving the set moves only
        // the owning pointer, so the reference stays valid; replacing the registry would break it.
        set.stopper = std::make_unique<LinuxCoreStopper>(runner, *set.registry);
        set.proxy = std::make_unique<GnomeProxy>(
            runner, dir.filePath(QString::fromLatin1(GnomeProxy::kSavedFileName)));
    }
    return set;
}
