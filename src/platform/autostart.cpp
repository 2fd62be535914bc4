/*
 * Registers the program to start at sign-in, as a desktop entry file on XDG desktops or as a value
 * under the Windows Run key. makeAutostart picks the implementation and gives it the path of the
 * running executable. The XDG side works on the file directly and its coroutines never wait, while
 * the Run key side hands each step to the `reg` tool and judges it by the exit code. Neither side
 * caches the state, so each isEnabled call looks it up afresh.
 */
#include "autostart.h"

#include "process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

XdgAutostart::XdgAutostart(QString configHome, QString executable)
    : m_configHome(std::move(configHome))
    , m_executable(std::move(executable))
{ }

QString XdgAutostart::entryPath() const
{
    return QDir(m_configHome)
        .filePath(QStringLiteral("autostart/") + QString::fromLatin1(kFileName));
}

// Percent signs are doubled whether or not quotes are needed, since a single one starts a field
// code in an Exec line. For example, /opt/my app/50% becomes "/opt/my app/50%%" with the quotes,
// and an empty argument becomes a bare pair of quotes.
QString XdgAutostart::quoteExecArgument(const QString &argument)
{
    // Reserved characters of the Exec key force quoting; inside quotes ", `, $ and \ are escaped.
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || kReserved.contains(c);
    QString out = argument;
    out.replace(u'%', QStringLiteral("%%"));
    if (!needsQuotes)
        return out;
    QString quoted;
    for (const QChar c : std::as_const(out)) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted.append(u'\\');
        quoted.append(c);
    }
    return u'"' + quoted + u'"';
}

QString XdgAutostart::entryText() const
{
    // The string type of the entry format escapes backslashes once more.
    QString exec = quoteExecArgument(m_executable);
    // This must come after the quoting, because a reader undoes the two layers in reverse. One
    // backslash in the path is two after quoting and four in the file.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    // The path goes in through a single arg call, so percent signs inside it are not taken for
    // place markers.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=VelmoraVPN\n"
                          "Exec=%1\n"
                          "Icon=velmora\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

QCoro::Task<bool> XdgAutostart::setEnabled(bool on)
{
    const QString path = entryPath();
    if (!on)
        co_return !QFileInfo::exists(path) || QFile::remove(path);
    // QSaveFile does not create folders, and a new account may have no autostart folder yet.
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        co_return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        co_return false;
    // The result needs no check here: after a failed write commit answers false and leaves any
    // earlier entry as it was.
    file.write(entryText().toUtf8());
    co_return file.commit();
}

QCoro::Task<bool> XdgAutostart::isEnabled()
{
    co_return QFileInfo::exists(entryPath());
}

RunKeyAutostart::RunKeyAutostart(ProcessRunner &runner, QString executable)
    : m_runner(runner)
    , m_executable(std::move(executable))
{ }

QCoro::Task<bool> RunKeyAutostart::setEnabled(bool on)
{
    const QString key = QString::fromLatin1(kRunKey);
    const QString name = QString::fromLatin1(kValueName);
    if (on) {
        // The path is quoted so a folder with blanks ("Program Files") starts the right program.
        const QStringList add{QStringLiteral("add"), key, QStringLiteral("/v"), name,
            QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
            u'"' + m_executable + u'"', QStringLiteral("/f")};
        // Only the local result is read after this wait, so this branch needs no lifetime guard,
        // unlike the removal below.
        const auto result = co_await m_runner.run(QStringLiteral("reg"), add);
        co_return result.started &&result.exitCode == 0;
    }
    const QStringList remove{
        QStringLiteral("delete"), key, QStringLiteral("/v"), name, QStringLiteral("/f")};
    // Taken before the wait, because the object may be destroyed while `reg` runs.
    const auto guard = m_lifetime.guard();
    const auto removed = co_await m_runner.run(QStringLiteral("reg"), remove);
    if (removed.started && removed.exitCode == 0)
        co_return true;
    // The follow-up query uses m_runner, so it may run only while the object still exists. The
    // success above is answered first because it touches no member.
    if (!guard)
        co_return false;
    // `reg delete` fails for a value that is not there: that is the state asked for.
    co_return !co_await isEnabled();
}

QCoro::Task<bool> RunKeyAutostart::isEnabled()
{
    const QStringList query{QStringLiteral("query"), QString::fromLatin1(kRunKey),
        QStringLiteral("/v"), QString::fromLatin1(kValueName)};
    const auto result = co_await m_runner.run(QStringLiteral("reg"), query);
    co_return result.started &&result.exitCode == 0;
}

std::unique_ptr<Autostart> makeAutostart(ProcessRunner &runner, HostPlatform platform)
{
    // Qt reports the path with forward slashes; the Run value needs the native form. On Linux this
    // changes nothing.
    const QString executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    if (platform == HostPlatform::Windows)
        return std::make_unique<RunKeyAutostart>(runner, executable);
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::home().filePath(QStringLiteral(".config"));
    return std::make_unique<XdgAutostart>(configHome, executable);
}
