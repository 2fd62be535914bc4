#include "cli/cli_app.h"

#include "cli/cli_format.h"
#include "l10n/plan_translations.h"
#include "platform/terminal.h"
#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "services/exit_cleanup_host.h"
#include "services/subscription_parser.h"
#include "services/v2board_service.h"
#include "services/vpn_service.h"
#include "services/windows_xray_service.h"
#include "services/xray/xray_config_builder.h"
#include "utils/log_categories.h"
#include "utils/owner_only_file.h"
#include "utils/preferences_store.h"
#include "utils/redact.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>
#include <limits>

namespace {

const QString kLanguageKey = QStringLiteral("language");

QString preferencesPathFor(const CliOptions::Invocation &invocation)
{
    if (!invocation.preferencesFile.isEmpty())
        return invocation.preferencesFile;
    const auto fromEnvironment = qEnvironmentVariable("VELMORA_PREFERENCES_FILE");
    return fromEnvironment.isEmpty() ? IniPreferencesStore::defaultPath() : fromEnvironment;
}

QString languageFor(const CliOptions::Invocation &invocation)
{
    if (!invocation.language.isEmpty())
        return invocation.language;
    // The stored language, as the state object reads it; nothing is created for reading it.
    const auto path = preferencesPathFor(invocation);
    if (QFileInfo::exists(path))
        return IniPreferencesStore(path).getString(kLanguageKey).value_or(QStringLiteral("en"));
    return QStringLiteral("en");
}

void writeTo(std::FILE *stream, const QString &text)
{
    const auto bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Terminal columns of a text: East Asian wide characters take two.
int displayWidth(const QString &text)
{
    int width = 0;
    for (const auto ch : text) {
        const auto u = ch.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115f) || (u >= 0x2e80 && u <= 0xa4cf)
            || (u >= 0xac00 && u <= 0xd7a3) || (u >= 0xf900 && u <= 0xfaff)
            || (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xff60)
            || (u >= 0xffe0 && u <= 0xffe6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString padded(const QString &text, int width)
{
    return text + QString(std::max(0, width - displayWidth(text)), u' ');
}

/// Rows of cells as aligned columns, two blanks apart.
QString table(const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const auto &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    QString text;
    for (const auto &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? padded(row[i], widths[i]) + QStringLiteral("  ") : row[i];
        text += line + u'\n';
    }
    return text;
}

// The lines the share-link readers log while one document is built: the reason there is none.
QStringList *g_xrayLines = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void captureXrayLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_xrayLines && context.category && qstrcmp(context.category, "velmora.xray") == 0) {
        g_xrayLines->append(message);
        if (!lcXray().isDebugEnabled() || type != QtDebugMsg)
            return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The panel client fills server and port for some link kinds only (not for vmess).
QString endpoint(const V2BoardNode &node)
{
    return node.server.isEmpty() ? QStringLiteral("-")
                                 : node.server + u':' + QString::number(node.port);
}

std::int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// How often `buy` asks for the order status; VELMORA_CLI_POLL_INTERVAL_MS shortens it for tests.
std::chrono::milliseconds pollInterval()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELMORA_CLI_POLL_INTERVAL_MS", &ok);
    return std::chrono::milliseconds(ok && ms >= 0 ? ms : 1000);
}

} // namespace

CliApp::CliApp(CliOptions::Invocation invocation, QObject *parent)
    : QObject(parent)
    , m_invocation(std::move(invocation))
    , m_settings(DeploymentSettings::load())
    , m_texts(languageFor(m_invocation))
{ }

CliApp::~CliApp() = default;

QString CliApp::t(const char *key) const
{
    return m_texts.t(QString::fromLatin1(key));
}

QString CliApp::preferencesPath() const
{
    return preferencesPathFor(m_invocation);
}

// Texts from the panel reach the terminal only through these, with their control characters
// made visible; single-line fields (names, titles) are escaped where they are read, line
// feeds included. The JSON document keeps the raw texts: JSON escapes them itself.
void CliApp::print(const QString &text) const
{
    if (!m_invocation.json)
        writeTo(stdout,
            CliFormat::printable(
                text.endsWith(u'\n') ? text : text + u'\n', CliFormat::LineBreaks::Keep));
}

void CliApp::note(const QString &text) const
{
    if (m_invocation.quiet)
        return;
    // With --json, standard output carries the document only.
    writeTo(m_invocation.json ? stderr : stdout,
        CliFormat::printable(text + u'\n', CliFormat::LineBreaks::Keep));
}

int CliApp::fail(int code, const QString &message)
{
    m_error = message;
    writeTo(stderr,
        CliFormat::printable(
            QStringLiteral("velmora-cli: ") + message + u'\n', CliFormat::LineBreaks::Keep));
    return code;
}

int CliApp::failWithState(const QString &fallback)
{
    const auto &text = m_context ? provider().errorMessage() : QString();
    return fail(kFailed, text.isEmpty() ? fallback : text);
}

bool CliApp::finishesAfterTermination() const
{
    // Before the engine is involved there is nothing to report and nothing left running: a
    // connect still waiting for the panel ends with the clean-up.
    return m_interrupted && m_invocation.command == u"connect" && m_reachedEngine;
}

int CliApp::exitStatus(int loopCode, std::optional<int> commandCode) const
{
    if (commandCode)
        return *commandCode;
    if (m_interrupted)
        return m_invocation.command == u"connect" ? kOk : kFailed;
    return loopCode;
}

QCoro::Task<int> CliApp::run()
{
    if (m_invocation.help) {
        const auto *spec = CliOptions::command(m_invocation.command);
        writeTo(stdout, spec ? CliOptions::help(*spec) : CliOptions::usage());
        co_return kOk;
    }
    const int code = co_await dispatch();
    if (m_invocation.json) {
        OrderedJson document = OrderedJson::object();
        document["ok"] = code == kOk;
        if (code != kOk)
            document["error"] = utf8(m_error);
        for (const auto &[key, value] : m_result.items())
            document[key] = value;
        writeTo(stdout, QString::fromStdString(document.dump(2)) + u'\n');
    }
    co_return code;
}

QCoro::Task<int> CliApp::dispatch()
{
    const auto &name = m_invocation.command;
    if (name == u"config")
        co_return config();
    if (name == u"parse")
        co_return parse();
    if (name == u"export-config")
        co_return co_await exportConfig();

    if (const auto problem = m_settings.validate(); !problem.isEmpty())
        co_return fail(kFailed, problem);
    if (name == u"login")
        co_return co_await login();
    if (name == u"logout")
        co_return co_await logout();
    if (name == u"register")
        co_return co_await registerAccount();
    if (name == u"send-code")
        co_return co_await sendCode();
    if (name == u"reset-password")
        co_return co_await resetPassword();
    if (name == u"status")
        co_return co_await status();
    if (name == u"account")
        co_return co_await account();
    if (name == u"nodes")
        co_return co_await nodes();
    if (name == u"select")
        co_return co_await select();
    if (name == u"connect")
        co_return co_await connectAndWait();
    if (name == u"disconnect")
        co_return co_await disconnectCore();
    if (name == u"latency")
        co_return co_await latency();
    if (name == u"plans")
        co_return co_await plans();
    if (name == u"buy")
        co_return co_await buy();
    if (name == u"orders")
        co_return co_await orders();
    if (name == u"order-cancel")
        co_return co_await cancelOrder();
    if (name == u"redeem")
        co_return co_await redeem();
    if (name == u"notices")
        co_return co_await notices();
    co_return fail(kUsage, QStringLiteral("unknown command \"%1\"").arg(name));
}

// ---- The shared composition root -----------------------------------------------------------

void CliApp::openContext()
{
    if (m_context)
        return;
    AppContext::Options options;
    options.settings = m_settings;
    options.preferencesPath = preferencesPath();
    // The command line never connects on its own.
    options.autoConnectDelayMs = std::numeric_limits<int>::max();
    m_context = std::make_unique<AppContext>(std::move(options));
    connect(&m_context->exitHost(), &ExitCleanupHost::terminationRequested, this,
        [this](const QString &) { m_interrupted = true; });
}

AppProvider &CliApp::provider() const
{
    return m_context->provider();
}

QCoro::Task<int> CliApp::openSession(bool requireSignIn)
{
    openContext();
    co_await m_context->registerCleanupChannel();
    co_await provider().restoreSession();
    if (provider().isOffline())
        writeTo(stderr,
            CliFormat::printable(QStringLiteral("velmora-cli: the panel did not answer (")
                    + provider().errorMessage()
                    + QStringLiteral("): showing the saved account and nodes\n"),
                CliFormat::LineBreaks::Keep));
    if (requireSignIn && provider().authState() != AuthState::authenticated)
        co_return fail(kFailed,
            QStringLiteral("not signed in (or the panel did not accept the stored sign-in): "
                           "run \"velmora-cli login EMAIL\""));
    co_return kOk;
}

std::optional<QString> CliApp::readPassword(bool confirm, int *code)
{
    *code = kOk;
    if (m_invocation.has(QStringLiteral("password-stdin"))) {
        QByteArray line;
        for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
            line.append(char(c));
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            *code = fail(kUsage, t("enter_password"));
            return std::nullopt;
        }
        return QString::fromUtf8(line);
    }
    if (!Terminal::isTerminal(stdin)) {
        *code = fail(kUsage,
            QStringLiteral("standard input is not a terminal: pass the password with "
                           "--password-stdin"));
        return std::nullopt;
    }
    const auto password = Terminal::readHiddenLine(t("password") + QStringLiteral(": "));
    if (!password || password->isEmpty()) {
        *code = fail(kUsage, t("enter_password"));
        return std::nullopt;
    }
    if (confirm) {
        const auto again = Terminal::readHiddenLine(t("confirm_password") + QStringLiteral(": "));
        if (!again || *again != *password) {
            *code = fail(kUsage, t("password_mismatch"));
            return std::nullopt;
        }
    }
    return password;
}

// ---- Sign-in and account -------------------------------------------------------------------

QCoro::Task<int> CliApp::login()
{
    const auto email = m_invocation.arguments.at(0).trimmed();
    if (email.isEmpty())
        co_return fail(kUsage, t("enter_email"));
    int code = kOk;
    const auto password = readPassword(false, &code);
    if (!password)
        co_return code;
    openContext();
    if (!co_await provider().login(email, *password))
        co_return failWithState(t("failed"));
    const auto &user = provider().user();
    m_result["email"] = utf8(user ? user->email : email);
    note(QStringLiteral("Signed in as ") + (user ? user->email : email));
    co_return kOk;
}

QCoro::Task<int> CliApp::logout()
{
    co_await openSession(false);
    const bool wasSignedIn = provider().authState() == AuthState::authenticated;
    co_await provider().logout();
    m_result["was_signed_in"] = wasSignedIn;
    note(wasSignedIn ? QStringLiteral("Signed out") : QStringLiteral("Not signed in"));
    co_return kOk;
}

std::optional<QString> CliApp::readNewPassword(int *code)
{
    auto password = readPassword(true, code);
    if (password && password->size() < 6) {
        *code = fail(kUsage, t("password_too_short"));
        return std::nullopt;
    }
    return password;
}

QCoro::Task<int> CliApp::registerAccount()
{
    const auto email = m_invocation.arguments.at(0).trimmed();
    const auto emailCode = m_invocation.arguments.at(1).trimmed();
    int code = kOk;
    const auto password = readNewPassword(&code);
    if (!password)
        co_return code;
    openContext();
    if (!co_await provider().registerAccount(
            email, *password, emailCode, m_invocation.value(QStringLiteral("invite")).trimmed()))
        co_return failWithState(t("failed"));
    m_result["email"] = utf8(email);
    note(t("success_register"));
    co_return kOk;
}

QCoro::Task<int> CliApp::sendCode()
{
    const auto email = m_invocation.arguments.at(0).trimmed();
    if (email.isEmpty())
        co_return fail(kUsage, t("enter_email"));
    openContext();
    if (!co_await provider().sendEmailCode(email))
        co_return failWithState(t("failed_sent_code"));
    note(t("success_sent_code"));
    co_return kOk;
}

QCoro::Task<int> CliApp::resetPassword()
{
    const auto email = m_invocation.arguments.at(0).trimmed();
    const auto emailCode = m_invocation.arguments.at(1).trimmed();
    int code = kOk;
    const auto password = readNewPassword(&code);
    if (!password)
        co_return code;
    // As the reset screen does: a client of its own that never carries an authorization.
    V2BoardService client(m_settings);
    const auto result = co_await client.resetPassword(email, emailCode, *password);
    if (!result.success)
        co_return fail(kFailed, result.message.isEmpty() ? t("failed") : result.message);
    note(t("success_reset"));
    co_return kOk;
}

QCoro::Task<int> CliApp::status()
{
    co_await openSession(false);
    const auto &app = provider();
    const bool signedIn = app.authState() == AuthState::authenticated;
    const auto &user = app.user();
    const auto &node = app.selectedNode();
    const bool connected = app.isVpnConnected();

    m_result["signed_in"] = signedIn;
    m_result["auth_state"] = utf8(statusText(app.authState()));
    QStringList lines;
    lines << QStringLiteral("Signed in:  ")
            + (signedIn ? QStringLiteral("yes") : QStringLiteral("no"));
    if (signedIn && user) {
        const auto plan = user->planName.isEmpty()
            ? t("no_plan")
            : PlanLocalizer::localizeName(m_texts.locale(), user->planName);
        const auto remaining = CliFormat::expireRemaining(m_texts, user->expireTime, nowSeconds());
        lines << QStringLiteral("Account:    ") + CliFormat::printable(user->email);
        lines << QStringLiteral("Plan:       ") + CliFormat::printable(plan);
        lines << QStringLiteral("Remaining:  ") + remaining;
        m_result["email"] = utf8(user->email);
        m_result["plan"] = utf8(plan);
        m_result["remaining"] = utf8(remaining);
        m_result["expire_time"] = user->expireTime;
    }
    if (signedIn) {
        lines << QStringLiteral("Node:       ")
                + (node ? QString(nodeName(*node) + QStringLiteral(" (") + endpoint(*node) + u')')
                        : t("choose_node"));
        m_result["selected_node"] = node ? nodeSummary(*node) : OrderedJson();
    }
    const auto connection = connected ? t("connected") : t("disconnected");
    lines << QStringLiteral("Connection: ") + connection;
    m_result["connected"] = connected;
    m_result["connection"] = utf8(connection);
    print(lines.join(u'\n'));
    co_return kOk;
}

QCoro::Task<int> CliApp::account()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const auto &user = provider().user();
    if (!user)
        co_return failWithState(t("failed"));
    const auto plan = user->planName.isEmpty()
        ? t("no_plan")
        : PlanLocalizer::localizeName(m_texts.locale(), user->planName);
    const auto gb = [](std::int64_t bytes) -> QString {
        return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2)
            + QStringLiteral(" GB");
    };
    // The account answer carries no traffic counters; the subscription information does.
    const auto subscription = co_await provider().panelClient().getSubscriptionInfo();
    std::optional<std::pair<std::int64_t, std::int64_t>> traffic; // used, total
    if (subscription && subscription->is_object()) {
        const auto count = [&](const char *key) {
            return JsonRules::lenientInt(JsonRules::member(*subscription, key)).value_or(0);
        };
        traffic = std::pair{count("u") + count("d"), count("transfer_enable")};
    }
    QList<QStringList> rows{
        {QStringLiteral("Account"), CliFormat::printable(user->email)},
        {QStringLiteral("Plan"), CliFormat::printable(plan)},
        {QStringLiteral("Remaining"),
            CliFormat::expireRemaining(m_texts, user->expireTime, nowSeconds())},
        {QStringLiteral("Expires"),
            user->expireTime == 0 ? t("lifetime_valid") : CliFormat::dateTime(user->expireTime)},
        {QStringLiteral("Traffic used"),
            traffic ? QString(gb(traffic->first) + QStringLiteral(" / ") + gb(traffic->second))
                    : QStringLiteral("-")},
        {QStringLiteral("Balance"), CliFormat::amount(double(user->balance))},
        {QStringLiteral("Commission"), CliFormat::amount(double(user->commissionBalance))},
        {QStringLiteral("Created"), CliFormat::dateTime(user->createdAt)},
    };
    print(table(rows));
    m_result["user"] = user->toJson();
    m_result["plan"] = utf8(plan);
    m_result["traffic_used"] = traffic ? OrderedJson(traffic->first) : OrderedJson();
    m_result["traffic_total"] = traffic ? OrderedJson(traffic->second) : OrderedJson();
    // The rest of the account is shown, but without its traffic the answer is incomplete.
    if (!traffic)
        co_return fail(kFailed, QStringLiteral("the panel did not give the traffic counters"));
    co_return kOk;
}

// ---- Nodes and connection ------------------------------------------------------------------

QString CliApp::nodeName(const V2BoardNode &node) const
{
    // For the terminal: one line, control characters made visible.
    return CliFormat::printable(PlanLocalizer::localizeNode(m_texts.locale(), node.name));
}

OrderedJson CliApp::nodeSummary(const V2BoardNode &node, std::optional<qsizetype> index) const
{
    OrderedJson json = OrderedJson::object();
    // A list passes the index it has: looking it up for every node would be quadratic.
    const auto at = index ? *index : provider().nodes().indexOf(node);
    json["index"] = at >= 0 ? OrderedJson(at + 1) : OrderedJson();
    json["name"] = utf8(node.name);
    json["display_name"] = utf8(PlanLocalizer::localizeNode(m_texts.locale(), node.name));
    json["protocol"] = utf8(node.protocol);
    json["server"] = utf8(node.server);
    json["port"] = node.port;
    return json;
}

QString CliApp::latencyText(std::optional<int> ms) const
{
    if (!ms)
        return QStringLiteral("-");
    if (*ms >= WindowsXrayService::kLatencyUnreachable)
        return t("timeout");
    return QString::number(*ms) + QStringLiteral(" ms");
}

std::optional<V2BoardNode> CliApp::resolveNode(const QString &spec)
{
    const auto &all = provider().nodes();
    bool isNumber = false;
    const auto index = spec.toLongLong(&isNumber);
    if (isNumber && index >= 1 && index <= all.size())
        return all.at(index - 1);
    QList<V2BoardNode> exact;
    QList<V2BoardNode> loose;
    for (const auto &node : all) {
        const auto localized = PlanLocalizer::localizeNode(m_texts.locale(), node.name);
        if (node.name == spec || localized == spec)
            exact.append(node);
        else if (node.name.compare(spec, Qt::CaseInsensitive) == 0
            || localized.compare(spec, Qt::CaseInsensitive) == 0)
            loose.append(node);
    }
    if (exact.size() == 1)
        return exact.first();
    if (exact.isEmpty() && loose.size() == 1)
        return loose.first();
    if (exact.size() + loose.size() > 1) {
        fail(kUsage,
            QStringLiteral("\"%1\" names more than one node: use its index from "
                           "\"velmora-cli nodes\"")
                .arg(spec));
        return std::nullopt;
    }
    fail(kUsage,
        all.isEmpty() ? QStringLiteral("unknown node \"%1\": %2").arg(spec, t("no_nodes"))
                      : QStringLiteral("unknown node \"%1\": \"velmora-cli nodes\" lists %2 "
                                       "nodes by index and name")
                            .arg(spec)
                            .arg(all.size()));
    return std::nullopt;
}

Json CliApp::storedLatencies() const
{
    const QFileInfo prefs(preferencesPath());
    QFile file(prefs.dir().filePath(QStringLiteral("latency.json")));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const auto bytes = file.readAll();
    auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return json.is_object() ? json : Json::object();
}

std::optional<int> CliApp::storedLatency(const Json &latencies, const V2BoardNode &node)
{
    const auto key = QCryptographicHash::hash(node.url.toUtf8(), QCryptographicHash::Sha256)
                         .toHex()
                         .toStdString();
    const auto found = latencies.find(key);
    if (found == latencies.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<int>();
}

void CliApp::storeLatencies(const QList<std::pair<V2BoardNode, int>> &measured) const
{
    const QFileInfo prefs(preferencesPath());
    const auto path = prefs.dir().filePath(QStringLiteral("latency.json"));
    Json json = Json::object();
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        const auto bytes = file.readAll();
        const auto old = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (old.is_object())
            json = old;
    }
    // Keyed by a hash: the share link carries the node's credentials.
    for (const auto &[node, ms] : measured)
        json[QCryptographicHash::hash(node.url.toUtf8(), QCryptographicHash::Sha256)
                 .toHex()
                 .toStdString()]
            = ms;
    // Owner-only like the preferences beside it; a folder that is not ours keeps its mode.
    OwnerOnly::writeFile(path, QByteArray::fromStdString(json.dump()));
}

QCoro::Task<int> CliApp::nodes()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    if (m_invocation.has(QStringLiteral("refresh"))) {
        // A failed download keeps the old list: report it, never as an empty subscription.
        if (!co_await provider().refreshNodes())
            co_return failWithState(t("failed"));
    }
    // A copy: the loop below lets the event loop run, and the list could be replaced then.
    const auto all = provider().nodes();
    // Offline with nothing cached: there is no list to show, which is not an empty one.
    if (all.isEmpty() && provider().isOffline())
        co_return failWithState(t("failed"));
    const auto selected = provider().selectedNode();
    const auto latencies = storedLatencies();
    OrderedJson list = OrderedJson::array();
    QList<QStringList> rows;
    rows.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto &node = all.at(i);
        const auto latencyMs = storedLatency(latencies, node);
        const bool isSelected = selected && selected->url == node.url;
        rows.append({isSelected ? QStringLiteral("*") : QStringLiteral(" "), QString::number(i + 1),
            nodeName(node), endpoint(node), latencyText(latencyMs)});
        auto json = nodeSummary(node, i);
        json["selected"] = isSelected;
        json["latency_ms"] = latencyMs ? OrderedJson(*latencyMs) : OrderedJson();
        list.push_back(std::move(json));
        // A long list must not keep a termination request waiting.
        if ((i + 1) % kYieldEvery == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    m_result["nodes"] = std::move(list);
    print(all.isEmpty() ? t("no_nodes") : table(rows));
    co_return kOk;
}

QCoro::Task<int> CliApp::select()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const auto node = resolveNode(m_invocation.arguments.at(0));
    if (!node)
        co_return kUsage;
    // Selecting while connected would switch the core of whichever process connected.
    if (provider().isVpnConnected())
        co_return fail(kFailed,
            QStringLiteral("a connection is up: stop \"velmora-cli connect\" first, or start it "
                           "with --node"));
    provider().selectNode(*node);
    m_result["selected_node"] = nodeSummary(*node);
    note(QStringLiteral("Selected ") + nodeName(*node));
    co_return kOk;
}

QCoro::Task<int> CliApp::connectAndWait()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    // Ended while the panel answered: the clean-up has run, and connecting now would switch
    // the proxy on behind it.
    if (m_interrupted)
        co_return kOk;
    auto &app = provider();
    std::optional<V2BoardNode> chosen;
    if (m_invocation.has(QStringLiteral("node"))) {
        chosen = resolveNode(m_invocation.value(QStringLiteral("node")));
        if (!chosen)
            co_return kUsage;
    }
    if (app.isVpnConnected())
        co_return fail(kFailed,
            QStringLiteral("already connected: 127.0.0.1:%1 is in use")
                .arg(WindowsXrayService::kLocalPort));
    if (chosen)
        app.selectNode(*chosen);

    OrderedJson events = OrderedJson::array();
    const auto event = [this, &events](const QString &what, const QString &text) {
        OrderedJson entry = OrderedJson::object();
        entry["time"] = utf8(QDateTime::currentDateTime().toString(Qt::ISODate));
        entry["status"] = utf8(what);
        events.push_back(entry);
        note(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + text);
    };
    // The engine's own status: its changes during the clean-up arrive before the exit.
    auto &engine = m_context->engine();
    QMetaObject::Connection watch = QObject::connect(
        &engine, &WindowsXrayService::statusChanged, this, [&](XrayStatus status) {
            const auto text = status == XrayStatus::connected ? t("connected")
                : status == XrayStatus::disconnected          ? t("disconnected")
                                                              : statusText(status);
            event(statusText(status), text);
        });

    m_reachedEngine = true;
    const bool ok = co_await app.connectVpn();
    if (!ok) {
        const auto reason = m_context->vpn().lastError();
        // Whatever the attempt left (its file, a core) goes with the clean-up.
        const bool cleaned = co_await m_context->exitHost().cleanup();
        QObject::disconnect(watch);
        m_result["events"] = events;
        if (m_interrupted) {
            // A termination request cancelled the connect: that is the way out, not a failure.
            m_result["cancelled"] = true;
            m_result["cleaned_up"] = cleaned;
            co_return kOk;
        }
        if (!reason.isEmpty())
            m_result["reason"] = utf8(reason);
        const auto state = app.errorMessage().isEmpty() ? t("failed") : app.errorMessage();
        co_return fail(kFailed, reason.isEmpty() ? state : state + QStringLiteral(": ") + reason);
    }
    const auto node = *app.selectedNode();
    m_result["node"] = nodeSummary(node);
    m_result["proxy"] = "127.0.0.1:" + std::to_string(WindowsXrayService::kLocalPort);
    note(t("connected") + QStringLiteral(": ") + nodeName(node)
        + QStringLiteral(" (%1) via 127.0.0.1:%2; Ctrl-C disconnects")
              .arg(endpoint(node))
              .arg(WindowsXrayService::kLocalPort));

    // Until Ctrl-C, SIGTERM or the end of the session (the exit host then cleans up: core
    // stopped, proxy off, file removed), or until the core ends on its own.
    const auto ended = [&engine] {
        return engine.status() == XrayStatus::disconnected || engine.status() == XrayStatus::error;
    };
    while (!m_interrupted && !ended())
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const auto reason = engine.lastError();
    const bool cleaned = co_await m_context->exitHost().cleanup();
    if (m_context->engine().status() != XrayStatus::disconnected)
        co_await app.disconnectVpn();
    QObject::disconnect(watch);
    m_result["events"] = events;
    m_result["cleaned_up"] = cleaned;
    if (!m_interrupted) {
        if (!reason.isEmpty())
            m_result["reason"] = utf8(reason);
        co_return fail(kFailed,
            QStringLiteral("the connection ended")
                + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    co_return kOk;
}

QCoro::Task<int> CliApp::disconnectCore()
{
    // No sign-in needed: a core left running outlives a sign-out too. Opening the session
    // probes the local inbound, as the window does at start-up.
    co_await openSession(false);
    if (m_interrupted)
        co_return kFailed;
    auto &engine = m_context->engine();
    const bool wasConnected = provider().isVpnConnected();
    co_await provider().disconnectVpn();
    // What still answers there was not started by this program, which ends no one else's.
    const bool stillServed = co_await engine.probeConnected();
    m_result["was_connected"] = wasConnected;
    if (stillServed)
        co_return fail(kFailed,
            QStringLiteral("127.0.0.1:%1 is still served by a program this one did not start; "
                           "the system proxy is off")
                .arg(WindowsXrayService::kLocalPort));
    note(wasConnected ? t("disconnected") : QStringLiteral("Nothing was connected"));
    co_return kOk;
}

QCoro::Task<int> CliApp::latency()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const bool all = m_invocation.has(QStringLiteral("all"));
    if (all && !m_invocation.arguments.isEmpty())
        co_return fail(kUsage, QStringLiteral("give a node or --all, not both"));
    QList<V2BoardNode> targets;
    if (all) {
        targets = provider().nodes();
        if (targets.isEmpty())
            co_return fail(kFailed, t("no_nodes"));
    } else if (!m_invocation.arguments.isEmpty()) {
        const auto node = resolveNode(m_invocation.arguments.at(0));
        if (!node)
            co_return kUsage;
        targets.append(*node);
    } else if (const auto &selected = provider().selectedNode()) {
        targets.append(*selected);
    } else {
        co_return fail(kUsage, t("choose_node") + QStringLiteral(": give INDEX, NAME or --all"));
    }

    QList<std::pair<V2BoardNode, int>> measured;
    const bool progressOnTerminal = Terminal::isTerminal(stderr);
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const auto &node = targets.at(i);
        if (all && !m_invocation.quiet) {
            const auto line = QStringLiteral("[%1/%2] %3 %4")
                                  .arg(i + 1)
                                  .arg(targets.size())
                                  .arg(t("speed_test"), nodeName(node));
            // One line rewritten in place on a terminal; one line per node elsewhere.
            writeTo(stderr,
                progressOnTerminal ? QString(u'\r' + line + QStringLiteral("\x1b[K"))
                                   : QString(line + u'\n'));
        }
        measured.append({node, co_await provider().getNodeLatency(node)});
    }
    if (all && !m_invocation.quiet && progressOnTerminal)
        writeTo(stderr, QStringLiteral("\r\x1b[K"));
    storeLatencies(measured);

    OrderedJson list = OrderedJson::array();
    QList<QStringList> rows;
    for (qsizetype i = 0; i < measured.size(); ++i) {
        const auto &[node, ms] = measured.at(i);
        // With --all the targets are the list itself, in order.
        const auto at = all ? i : provider().nodes().indexOf(node);
        rows.append({at >= 0 ? QString::number(at + 1) : QStringLiteral("-"), nodeName(node),
            latencyText(ms)});
        auto json = nodeSummary(node, at);
        json["latency_ms"] = ms;
        json["reachable"] = ms < WindowsXrayService::kLatencyUnreachable;
        list.push_back(std::move(json));
    }
    m_result["latencies"] = std::move(list);
    print(table(rows));
    co_return kOk;
}

// ---- Commerce and notices ------------------------------------------------------------------

QCoro::Task<int> CliApp::plans()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const auto fetched = co_await provider().fetchPlanList();
    if (!fetched)
        co_return fail(kFailed, QStringLiteral("the panel did not give the plan list"));
    const auto &list = *fetched;
    OrderedJson json = OrderedJson::array();
    QString text;
    for (const auto &plan : list) {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = plan.id;
        entry["name"] = utf8(plan.name);
        entry["display_name"] = utf8(PlanLocalizer::localizeName(m_texts.locale(), plan.name));
        entry["transfer_gb"]
            = plan.transferEnable ? OrderedJson(*plan.transferEnable) : OrderedJson();
        entry["hidden"] = plan.show.has_value() && !*plan.show;
        OrderedJson prices = OrderedJson::object();
        QStringList offered;
        for (const auto &cycle : CliFormat::cycles()) {
            if (const auto price = CliFormat::offeredPrice(plan, cycle)) {
                prices[utf8(cycle.priceKey)] = *price;
                offered << QStringLiteral("%1 (%2) · ¥%3")
                               .arg(m_texts.t(cycle.labelKey), cycle.shortName,
                                   CliFormat::priceCents(*price));
            }
        }
        entry["prices"] = std::move(prices);
        json.push_back(std::move(entry));

        text += QStringLiteral("#%1  %2").arg(plan.id).arg(
            CliFormat::printable(PlanLocalizer::localizeName(m_texts.locale(), plan.name)));
        if (plan.show.has_value() && !*plan.show)
            text += QStringLiteral("  [私人定制]");
        text += u'\n';
        if (plan.transferEnable)
            text += QStringLiteral("    %1: %2GB\n")
                        .arg(t("available_traffic"))
                        .arg(*plan.transferEnable);
        if (plan.content && !plan.content->isEmpty()) {
            const auto content = PlanLocalizer::localizeContent(m_texts.locale(), *plan.content);
            for (const auto &line : content.split(u'\n'))
                text += QStringLiteral("    ") + line + u'\n';
        }
        for (const auto &line : offered)
            text += QStringLiteral("    - ") + line + u'\n';
    }
    m_result["plans"] = std::move(json);
    print(list.isEmpty() ? t("no_plans") : text);
    co_return kOk;
}

QCoro::Task<int> CliApp::buy()
{
    bool isNumber = false;
    const auto planId = m_invocation.arguments.at(0).toLongLong(&isNumber);
    if (!isNumber)
        co_return fail(kUsage,
            QStringLiteral("PLAN_ID must be a number, not \"%1\"")
                .arg(m_invocation.arguments.at(0)));
    const auto cycle = CliFormat::cycleNamed(m_invocation.arguments.at(1));
    if (!cycle) {
        QStringList names;
        for (const auto &known : CliFormat::cycles())
            names << known.shortName;
        co_return fail(kUsage,
            QStringLiteral("unknown cycle \"%1\": one of %2 (or their price keys, "
                           "such as month_price)")
                .arg(m_invocation.arguments.at(1), names.join(QStringLiteral(", "))));
    }
    std::optional<std::int64_t> methodId;
    if (m_invocation.has(QStringLiteral("method"))) {
        const auto value = m_invocation.value(QStringLiteral("method")).toLongLong(&isNumber);
        if (!isNumber)
            co_return fail(kUsage, QStringLiteral("--method needs a payment method id"));
        methodId = value;
    }
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    auto &app = provider();

    // Check everything the user typed before an order exists.
    const auto fetchedPlans = co_await app.fetchPlanList();
    if (!fetchedPlans)
        co_return fail(kFailed, QStringLiteral("the panel did not give the plan list"));
    const auto &planList = *fetchedPlans;
    const auto plan = std::find_if(planList.begin(), planList.end(),
        [planId](const V2BoardPlan &candidate) { return candidate.id == planId; });
    if (plan == planList.end())
        co_return fail(
            kUsage, QStringLiteral("no plan #%1: \"velmora-cli plans\" lists them").arg(planId));
    const auto price = CliFormat::offeredPrice(*plan, *cycle);
    if (!price)
        co_return fail(kUsage,
            QStringLiteral("plan #%1 is not sold %2").arg(planId).arg(m_texts.t(cycle->labelKey)));
    const auto fetchedMethods = co_await app.fetchPaymentMethodList();
    if (!fetchedMethods)
        co_return fail(kFailed, QStringLiteral("the panel did not give the payment methods"));
    const auto &methods = *fetchedMethods;
    if (methods.isEmpty())
        co_return fail(kFailed, t("no_payment_methods"));
    std::optional<V2BoardPaymentMethod> method;
    if (methodId) {
        for (const auto &candidate : methods) {
            if (candidate.id == *methodId)
                method = candidate;
        }
    } else if (methods.size() == 1) {
        method = methods.first();
    }
    if (!method) {
        QString list;
        for (const auto &candidate : methods)
            list += QStringLiteral("\n  %1  %2")
                        .arg(candidate.id)
                        .arg(CliFormat::printable(
                            PlanLocalizer::localizePaymentMethod(m_texts.locale(),
                                candidate.name.isEmpty() ? candidate.idText : candidate.name)));
        co_return fail(kUsage,
            (methodId ? QStringLiteral("no payment method %1").arg(*methodId)
                      : t("select_payment_method") + QStringLiteral(" with --method ID"))
                + QStringLiteral(":") + list);
    }

    // An unpaid order blocks a new one: without the list that cannot be checked.
    if (!co_await app.refreshOrders())
        co_return fail(kFailed, QStringLiteral("the panel did not give the order list"));
    for (const auto &order : app.orders()) {
        if (order.status == 0)
            co_return fail(kFailed,
                t("pending_order_title") + QStringLiteral(": ") + order.tradeNo + u'\n'
                    + t("pending_order_content"));
    }
    const auto tradeNo = co_await app.createPlanOrder(cycle->priceKey, planId);
    if (!tradeNo)
        co_return fail(kFailed, t("create_order_failed"));
    m_result["trade_no"] = utf8(*tradeNo);
    note(t("order_number") + *tradeNo);
    const auto checkout = co_await app.checkoutPlanOrder(*method, *tradeNo);
    if (!checkout)
        co_return fail(kFailed,
            t("invoke_payment_failed") + QStringLiteral(" (") + t("order_number") + *tradeNo
                + u')');
    m_result["checkout"] = {{"type", checkout->type}, {"data", utf8(checkout->data)}};
    // The payment address or code is what the user needs, so it goes out even with --quiet.
    const QString payment = checkout->type == 1
        ? QString(QStringLiteral("Open this address to pay: ") + checkout->data)
        : QString(t("pay_scan_hint") + QStringLiteral(":\n") + checkout->data);
    if (!checkout->data.isEmpty())
        writeTo(m_invocation.json ? stderr : stdout,
            CliFormat::printable(payment + u'\n', CliFormat::LineBreaks::Keep));

    // Ask every second, one request at a time, until the panel reports the order paid; a
    // panel that stops answering ends the wait, with the order left pending.
    int failures = 0;
    const auto interval = pollInterval();
    for (;;) {
        const auto orderStatus = co_await app.checkOrderStatus(*tradeNo);
        if (orderStatus == 3)
            break;
        if (orderStatus == 2) {
            m_result["status"] = 2;
            co_return fail(kFailed, t("order_status_cancelled") + QStringLiteral(": ") + *tradeNo);
        }
        failures = orderStatus ? 0 : failures + 1;
        if (failures >= kMaxStatusFailures) {
            m_result["status"] = 0;
            co_return fail(kFailed,
                QStringLiteral("the panel did not tell the order status %1 times in a row; the "
                               "order stays pending (%2%3)")
                    .arg(kMaxStatusFailures)
                    .arg(t("order_number"), *tradeNo));
        }
        co_await QCoro::sleepFor(interval);
    }
    m_result["status"] = 3;
    note(t("pay_success"));
    // As after payment in the window: the new plan and its nodes.
    co_await app.refreshUserInfo();
    co_await app.refreshNodes();
    co_return kOk;
}

QCoro::Task<int> CliApp::orders()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    if (!co_await provider().refreshOrders())
        co_return fail(kFailed, QStringLiteral("the panel did not give the order list"));
    const auto &list = provider().orders();
    OrderedJson json = OrderedJson::array();
    QList<QStringList> rows;
    for (const auto &order : list) {
        const auto planName = order.plan ? order.plan->name : t("unknown_plan");
        const auto statusLabel = m_texts.t(CliFormat::orderStatusKey(order.status));
        const double due = order.totalAmount - order.discountAmount.value_or(0)
            - order.balanceAmount.value_or(0);
        rows.append({CliFormat::printable(order.tradeNo), CliFormat::printable(planName),
            CliFormat::dateTime(order.createdAt), CliFormat::amount(due), statusLabel});
        OrderedJson entry = OrderedJson::object();
        entry["trade_no"] = utf8(order.tradeNo);
        entry["plan"] = order.plan ? OrderedJson(utf8(order.plan->name)) : OrderedJson();
        entry["status"] = order.status;
        entry["status_text"] = utf8(statusLabel);
        entry["total_amount"] = order.totalAmount;
        entry["amount_due"] = due;
        entry["created_at"] = order.createdAt;
        entry["paid_at"] = order.paidAt ? OrderedJson(*order.paidAt) : OrderedJson();
        json.push_back(std::move(entry));
    }
    m_result["orders"] = std::move(json);
    print(list.isEmpty() ? t("no_orders") : table(rows));
    co_return kOk;
}

QCoro::Task<int> CliApp::cancelOrder()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const auto tradeNo = m_invocation.arguments.at(0).trimmed();
    if (!co_await provider().cancelOrder(tradeNo))
        co_return fail(kFailed, t("cancel_failed"));
    m_result["trade_no"] = utf8(tradeNo);
    note(t("order_cancelled"));
    co_return kOk;
}

QCoro::Task<int> CliApp::redeem()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const auto giftCard = m_invocation.arguments.at(0).trimmed();
    const auto result = co_await provider().redeemGiftCard(giftCard);
    if (!result.success)
        co_return failWithState(result.message.isEmpty() ? t("failed") : result.message);
    m_result["message"] = utf8(result.message);
    note(result.message.isEmpty() ? t("pay_success") : result.message);
    co_return kOk;
}

QCoro::Task<int> CliApp::notices()
{
    if (const int code = co_await openSession(true); code != kOk)
        co_return code;
    const auto fetched = co_await provider().fetchNoticeList();
    if (!fetched)
        co_return fail(kFailed, QStringLiteral("the panel did not give the announcements"));
    const auto &list = *fetched;
    OrderedJson json = OrderedJson::array();
    QStringList blocks;
    for (const auto &notice : list) {
        json.push_back({{"title", utf8(notice.title)}, {"content", utf8(notice.content)},
            {"img_url", notice.imgUrl ? OrderedJson(utf8(*notice.imgUrl)) : OrderedJson()}});
        const auto title = CliFormat::printable(notice.title);
        blocks << title + u'\n' + QString(displayWidth(title), u'-') + u'\n' + notice.content;
    }
    m_result["notices"] = std::move(json);
    print(list.isEmpty() ? QStringLiteral("-") : blocks.join(QStringLiteral("\n\n")));
    co_return kOk;
}

// ---- Diagnostics ---------------------------------------------------------------------------

int CliApp::config()
{
    QList<QStringList> rows;
    OrderedJson settings = OrderedJson::object();
    for (const auto &key : deploymentSettingKeys()) {
        const auto &value = m_settings.*key.field;
        const auto shown
            = key.secret && !value.isEmpty() ? QString::fromLatin1(Redact::kMask) : value;
        rows.append({QString::fromLatin1(key.iniKey), shown,
            QStringLiteral("(") + QString::fromLatin1(key.envVar) + u')'});
        settings[key.iniKey] = utf8(shown);
    }
    const auto settingsFile = DeploymentSettings::defaultSettingsFile();
    const bool settingsFound = QFileInfo::exists(settingsFile);
    const auto problem = m_settings.validate();

    m_result["settings"] = std::move(settings);
    m_result["settings_file"] = utf8(settingsFile);
    m_result["settings_file_found"] = settingsFound;
    m_result["panel_base_url"] = utf8(m_settings.panelBaseUrl().toString());
    m_result["settings_problem"] = problem.isEmpty() ? OrderedJson() : OrderedJson(utf8(problem));
    m_result["preferences_file"] = utf8(QFileInfo(preferencesPath()).absoluteFilePath());
    m_result["language"] = utf8(m_texts.languageCode());

    QString text = table(rows);
    text += QStringLiteral("\nsettings file:     %1 (%2)\n")
                .arg(settingsFile,
                    settingsFound ? QStringLiteral("read") : QStringLiteral("not found"));
    text += QStringLiteral("panel address:     %1\n").arg(m_settings.panelBaseUrl().toString());
    if (!problem.isEmpty())
        text += QStringLiteral("problem:           %1\n").arg(problem);
    text += QStringLiteral("preferences file:  %1\n")
                .arg(QFileInfo(preferencesPath()).absoluteFilePath());
    print(text);
    return kOk;
}

int CliApp::parse()
{
    QByteArray body;
    if (m_invocation.arguments.isEmpty() || m_invocation.arguments.at(0) == u"-") {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return fail(kFailed, QStringLiteral("cannot read standard input"));
        body = input.readAll();
    } else {
        QFile input(m_invocation.arguments.at(0));
        if (!input.open(QIODevice::ReadOnly))
            return fail(kUsage,
                QStringLiteral("cannot read %1: %2").arg(input.fileName(), input.errorString()));
        body = input.readAll();
    }
    const auto list = SubscriptionParser::parseText(QString::fromUtf8(body));
    const bool reveal = m_invocation.has(QStringLiteral("show-secrets"));
    OrderedJson json = OrderedJson::array();
    QList<QStringList> rows;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto &node = list.at(i);
        rows.append({QString::number(i + 1), node.name, node.protocol, node.server,
            QString::number(node.port)});
        auto record = node.toJson();
        if (!reveal) {
            if (!node.uuid.isEmpty())
                record["uuid"] = Redact::kMask;
            record["url"] = utf8(Redact::shareLink(node.url));
        }
        json.push_back(std::move(record));
    }
    m_result["nodes"] = std::move(json);
    print(list.isEmpty() ? t("no_nodes") : table(rows));
    return kOk;
}

QCoro::Task<int> CliApp::exportConfig()
{
    const auto target = m_invocation.arguments.at(0).trimmed();
    V2BoardNode node;
    if (target.contains(QStringLiteral("://"))) {
        node.url = target;
        node.name = target.section(u'#', 1);
    } else {
        if (const auto problem = m_settings.validate(); !problem.isEmpty())
            co_return fail(kFailed, problem);
        if (const int code = co_await openSession(true); code != kOk)
            co_return code;
        const auto resolved = resolveNode(target);
        if (!resolved)
            co_return kUsage;
        node = *resolved;
    }

    // The engine's own builder when the engine exists; the same settings either way.
    const XrayConfigBuilder standalone(m_settings);
    const auto &builder = m_context ? m_context->engine().builder() : standalone;
    QStringList reasons;
    g_xrayLines = &reasons;
    g_previousHandler = qInstallMessageHandler(captureXrayLines);
    auto &category = const_cast<QLoggingCategory &>(lcXray());
    const bool wasEnabled = category.isDebugEnabled();
    category.setEnabled(QtDebugMsg, true);
    const auto document = builder._generateXrayConfig(node);
    category.setEnabled(QtDebugMsg, wasEnabled);
    qInstallMessageHandler(g_previousHandler);
    g_xrayLines = nullptr;

    if (!document) {
        m_result["reasons"] = OrderedJson::array();
        for (const auto &reason : std::as_const(reasons))
            m_result["reasons"].push_back(utf8(reason));
        co_return fail(kFailed,
            QStringLiteral("no Xray document for this node")
                + (reasons.isEmpty() ? QString() : QStringLiteral(": ") + reasons.join(u"; ")));
    }
    m_result["document"] = *document;
    if (m_invocation.has(QStringLiteral("pretty")))
        print(QString::fromStdString(document->dump(2)));
    else
        print(QString::fromUtf8(XrayConfigBuilder::toFileContent(*document)));
    co_return kOk;
}
