#pragma once

#include <QDir>
#include <QList>
#include <QString>

/// Where the Xray core is looked for on one platform: its file name and the places it ships to
/// or is installed in. Both flavours compile everywhere; `makeEnginePlatform` picks one.
class CoreLocation
{
public:
    struct Candidate
    {
        QString label; // "bundle", "devPath" or "system"
        QString path;
    };

    virtual ~CoreLocation() = default;
    /// "xray.exe" on Windows, "xray" elsewhere.
    [[nodiscard]] virtual QString coreFileName() const = 0;
    /// In order: beside the executable ("bundle", twice), the development location under the
    /// working folder ("devPath"), then the system-wide installs ("system").
    [[nodiscard]] virtual QList<Candidate> candidates(
        const QDir &exeDir, const QDir &cwd) const = 0;
};

class WindowsCoreLocation : public CoreLocation
{
public:
    [[nodiscard]] QString coreFileName() const override;
    [[nodiscard]] QList<Candidate> candidates(const QDir &exeDir, const QDir &cwd) const override;
};

class LinuxCoreLocation : public CoreLocation
{
public:
    [[nodiscard]] QString coreFileName() const override;
    [[nodiscard]] QList<Candidate> candidates(const QDir &exeDir, const QDir &cwd) const override;
};
