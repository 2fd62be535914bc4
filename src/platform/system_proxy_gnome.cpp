/*
 * Switches GNOME's proxy to the local inbound and back by running gsettings once per value.
 * switchOn() reads the current values, saves them to a file unless they already select us, then
 * writes our own; switchOff() checks that the settings still select us, writes the saved values
 * back and removes the file. That file links the two, also across runs. Each coroutine that uses
 * the proxy after a wait takes a lifetime() guard first and stops when it turns false.
 */
#include "platform/process_runner.h"
#include "system_proxy.h"
#include "utils/log_categories.h"
#include "utils/owner_only_file.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kGsettings = QStringLiteral("gsettings");
const QString kGnomeProxy = QStringLiteral("org.gnome.system.proxy");

QStringList gsettingsGet(const QString &schema, const QString &key)
{
    return {QStringLiteral("get"), schema, key};
}

const QString kHost = QStringLiteral("host");
const QString kPort = QStringLiteral("port");
const QString kMode = QStringLiteral("mode");
// gsettings prints strings in single quotes and numbers bare, so the host carries quotes here and
// the port below does not.
const QString kLoopbackPrinted = QStringLiteral("'127.0.0.1'");
const QString kPortPrinted = QString::number(SystemProxy::kInboundPort);

QStringList schemeSchemas()
{
    return {kGnomeProxy + QStringLiteral(".http"), kGnomeProxy + QStringLiteral(".https"),
        kGnomeProxy + QStringLiteral(".socks")};
}

// Exactly what switching on sets; the mode comes last, so no program sees it before the
// addresses it selects.
QList<std::pair<QString, QString>> ownedSettings()
{
    QList<std::pair<QString, QString>> settings;
    for (const auto &schema : schemeSchemas()) {
        settings.append({schema, kHost});
        settings.append({schema, kPort});
    }
    settings.append({kGnomeProxy, kMode});
    return settings;
}

bool isOwnedSetting(const QString &schema, const QString &key)
{
    return ownedSettings().contains(std::pair{schema, key});
}

QString printedValue(
    const QList<GnomeProxy::Value> &values, const QString &schema, const QString &key)
{
    for (const auto &value : values) {
        if (value.schema == schema && value.key == key)
            return value.printed;
    }
    return {};
}

// The values that decide where programs go: the mode and the http address (https and socks
// follow the same switch).
QList<std::pair<QString, QString>> selectorSettings()
{
    const QString http = kGnomeProxy + QStringLiteral(".http");
    return {{kGnomeProxy, kMode}, {http, kHost}, {http, kPort}};
}

// The key alone decides, as our host and port are the same for http, https and socks. What is
// neither mode nor host is taken for a port.
QString ourPrintedValue(const QString &key)
{
    return key == kMode ? QStringLiteral("'manual'")
        : key == kHost  ? kLoopbackPrinted
                        : kPortPrinted;
}

// Ours, or back to the user's saved value after a restore that was cut short.
bool isOursOrSaved(const QString &schema, const QString &key, const QString &now,
    const std::optional<QList<GnomeProxy::Value>> &saved)
{
    return now == ourPrintedValue(key) || (saved && now == printedValue(*saved, schema, key));
}

QByteArray encodeSaved(const QList<GnomeProxy::Value> &values)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto &value : values)
        list.push_back({{"schema", value.schema.toStdString()}, {"key", value.key.toStdString()},
            {"value", value.printed.toStdString()}});
    // For example {"values":[{"key":"mode","schema":"org.gnome.system.proxy","value":"'none'"}]};
    // the inner quotes are kept, so the value can be set back unchanged.
    return QByteArray::fromStdString(nlohmann::json{{"values", list}}.dump());
}

// The copy is ours and owner-only, but it still may only ever name the settings we change.
std::optional<QList<GnomeProxy::Value>> decodeSaved(const QByteArray &bytes)
{
    constexpr qsizetype kLongestValue = 4096;
    // With exceptions off, broken JSON yields a discarded value, which is no object and fails the
    // next test.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object() || !json.contains("values") || !json["values"].is_array())
        return std::nullopt;
    QList<GnomeProxy::Value> values;
    for (const auto &entry : json["values"]) {
        if (!entry.is_object() || !entry.contains("schema") || !entry.contains("key")
            || !entry.contains("value") || !entry["schema"].is_string() || !entry["key"].is_string()
            || !entry["value"].is_string())
            return std::nullopt;
        GnomeProxy::Value value{QString::fromStdString(entry["schema"].get<std::string>()),
            QString::fromStdString(entry["key"].get<std::string>()),
            QString::fromStdString(entry["value"].get<std::string>())};
        // One bad entry rejects the whole copy: these strings become gsettings arguments, and a
        // schema or key outside ownedSettings() must not be written.
        if (!isOwnedSetting(value.schema, value.key) || value.printed.isEmpty()
            || value.printed.size() > kLongestValue || value.printed.contains(u'\n'))
            return std::nullopt;
        values.append(value);
    }
    if (values.isEmpty())
        return std::nullopt;
    // Mode last, whatever order the file has.
    std::stable_partition(values.begin(), values.end(),
        [](const GnomeProxy::Value &value) { return value.key != kMode; });
    return values;
}

} // namespace

GnomeProxy::GnomeProxy(ProcessRunner &runner, QString savedSettingsPath)
    : m_runner(runner)
    , m_savedPath(std::move(savedSettingsPath))
{ }

bool GnomeProxy::available() const
{
    return !QStandardPaths::findExecutable(kGsettings).isEmpty();
}

QCoro::Task<std::optional<QList<GnomeProxy::Value>>> GnomeProxy::readOwnValues()
{
    const auto guard = lifetime();
    QList<Value> values;
    for (const auto &[schema, key] : ownedSettings()) {
        const auto result = co_await m_runner.run(kGsettings, gsettingsGet(schema, key));
        // One unreadable value gives up the whole list, since a partial copy could not restore
        // everything.
        if (!guard || !result.started || result.exitCode != 0)
            co_return std::nullopt;
        const auto printed = text(result.standardOutput);
        if (printed.isEmpty())
            co_return std::nullopt;
        values.append({schema, key, printed});
    }
    co_return values;
}

QCoro::Task<void> GnomeProxy::setEnabled(bool enable, QString runFailurePrefix)
{
    if (!available()) {
        qCDebug(lcProxy).noquote() << QStringLiteral("未找到 gsettings，跳过系统代理设置");
        co_return;
    }
    if (enable)
        co_await switchOn(std::move(runFailurePrefix));
    else
        co_await switchOff(std::move(runFailurePrefix));
}

QCoro::Task<void> GnomeProxy::switchOn(QString runFailurePrefix)
{
    const auto guard = lifetime();
    const auto current = co_await readOwnValues();
    if (!guard)
        co_return;
    const QString path = m_savedPath;
    const auto saved = readSaved();
    bool selectsUs = current.has_value();
    for (const auto &[schema, key] : selectorSettings()) {
        if (current && !isOursOrSaved(schema, key, printedValue(*current, schema, key), saved))
            selectsUs = false;
    }
    if (!current) {
        qCDebug(lcProxy).noquote()
            << QStringLiteral("读取用户的系统代理设置失败，关闭时将设为 none");
    } else if (selectsUs) {
        // Still ours (a second switch-on, or a crash left it on): the copy taken before stays.
    } else if (QString error; !OwnerOnly::writeFile(path, encodeSaved(*current), &error)) {
        // Switching on goes ahead all the same; without a usable copy, switchOff() sets only the
        // mode, to none.
        qCDebug(lcProxy).noquote() << QStringLiteral("保存用户的系统代理设置失败: ") + error;
    }

    for (const auto &[schema, key] : ownedSettings()) {
        // gsettings accepts a plain string without quotes here; what it later prints must equal
        // ourPrintedValue(), or our own settings would not be recognised.
        const QString value = key == kHost ? QStringLiteral("127.0.0.1")
            : key == kPort                 ? kPortPrinted
                                           : QStringLiteral("manual");
        const QStringList arguments{QStringLiteral("set"), schema, key, value};
        const auto result = co_await m_runner.run(kGsettings, arguments);
        // Stops at the first failure. As the mode is written last, a failed address leaves the
        // mode as it was.
        if (!guard || !succeeded(result, runFailurePrefix, QStringLiteral("启用系统代理失败: ")))
            co_return;
    }
    qCDebug(lcProxy).noquote() << QStringLiteral("系统代理已启用: ")
            + QString::fromLatin1(kAddress);
    co_await notifyChange();
}

QCoro::Task<void> GnomeProxy::switchOff(QString runFailurePrefix)
{
    const auto guard = lifetime();
    const QString path = m_savedPath;
    const auto saved = readSaved();
    // Settings the user has changed since are theirs: they are switched back only while they
    // still select us (or are part-way back to the user's, after a restore that failed). When
    // they cannot be read, switching back is the safer guess.
    const bool ours = co_await selectorsAreOurs(saved, Unreadable::Passes);
    if (!guard)
        co_return;
    if (!ours) {
        qCDebug(lcProxy).noquote() << QStringLiteral("系统代理未指向本地代理，保留当前设置");
        // A copy left here would be out of date, and a later switchOn() could take values matching
        // it for ours and keep it.
        QFile::remove(path);
        co_return;
    }

    // Without a copy only the mode is reset; our host and port stay behind but are not used while
    // the mode is none.
    const QList<Value> restore
        = saved.value_or(QList<Value>{{kGnomeProxy, kMode, QStringLiteral("none")}});
    for (const auto &value : restore) {
        const QStringList arguments{QStringLiteral("set"), value.schema, value.key, value.printed};
        const auto result = co_await m_runner.run(kGsettings, arguments);
        if (!guard || !succeeded(result, runFailurePrefix, QStringLiteral("关闭系统代理失败: ")))
            co_return; // the copy stays for the next attempt
    }
    // Only after every value is back: a restore that failed half-way still needs the copy, both to
    // recognise the mixed settings and to finish.
    QFile::remove(path);
    qCDebug(lcProxy).noquote() << (saved ? QStringLiteral("系统代理已关闭，已恢复用户原有设置")
                                         : QStringLiteral("系统代理已关闭"));
    co_await notifyChange();
}

QCoro::Task<void> GnomeProxy::notifyChange()
{
    // GNOME announces changed settings to every program by itself.
    co_return;
}

QCoro::Task<bool> GnomeProxy::isEnabled()
{
    if (!available())
        co_return false;
    // After this wait only the result and static helpers are used, so there is no guard; touching
    // a member below would need one.
    const auto result = co_await m_runner.run(kGsettings, gsettingsGet(kGnomeProxy, kMode));
    if (!result.started) {
        qCDebug(lcProxy).noquote() << QStringLiteral("获取系统代理状态时出错: ") + result.error;
        co_return false;
    }
    co_return result.exitCode == 0 && text(result.standardOutput) == u"'manual'";
}

QCoro::Task<bool> GnomeProxy::pointsAtLocalInbound()
{
    const auto guard = lifetime();
    // The mode is tested first, so 'manual' is required even when the user's saved mode is
    // another.
    if (!co_await isEnabled() || !guard)
        co_return false;
    // A restore cut short leaves some of the user's values back and some of ours: that too is
    // ours to finish.
    auto saved = readSaved();
    const bool ours = co_await selectorsAreOurs(std::move(saved), Unreadable::Fails);
    co_return ours;
}

std::optional<QList<GnomeProxy::Value>> GnomeProxy::readSaved() const
{
    QFile file(m_savedPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 65,536 bytes; a longer file is cut there, and cut JSON fails to parse.
    auto saved = decodeSaved(file.read(64 * 1024));
    if (!saved)
        qCDebug(lcProxy).noquote() << QStringLiteral("保存的系统代理设置无法读取，已忽略");
    return saved;
}

// `saved` is taken by value because the coroutine needs it after each wait, when a caller's object
// might be gone.
QCoro::Task<bool> GnomeProxy::selectorsAreOurs(
    std::optional<QList<Value>> saved, Unreadable unreadable)
{
    const auto guard = lifetime();
    for (const auto &[schema, key] : selectorSettings()) {
        const auto result = co_await m_runner.run(kGsettings, gsettingsGet(schema, key));
        if (!guard)
            co_return false;
        if (!result.started || result.exitCode != 0) {
            // The two callers want opposite answers when a value cannot be read: Passes lets
            // switchOff() go on restoring, even with all three unreadable, while Fails keeps
            // pointsAtLocalInbound() from claiming the proxy.
            if (unreadable == Unreadable::Fails)
                co_return false;
            continue;
        }
        // Each value is judged alone: after a restore cut short, the user's host with our port and
        // 'manual' still passes.
        if (!isOursOrSaved(schema, key, text(result.standardOutput), saved))
            co_return false;
    }
    co_return true;
}
