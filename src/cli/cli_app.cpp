#include "cli/cli_app.h"

#include "cli/cli_command.h"
#include "cli/cli_format.h"
#include "config/build_info.h"
#include "l10n/failure_texts.h"
#include "platform/terminal.h"
#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "services/exit_cleanup_host.h"
#include "services/v2board_service.h"
#include "utils/preferences_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <limits>

namespace {

const QString kLanguageKey = QStringLiteral("language");
// While a command cut short runs to its end, a request it starts on its way out is aborted
// within this time.
constexpr int kAbortTickMs = 20;

QString preferencesPathFor(const CliOptions::Invocation &invocation)
{
    if (!invocation.preferencesFile.isEmpty())
        return invocation.preferencesFile;
    const auto fromEnvironment = qEnvironmentVariable("VELMORA_PREFERENCES_FILE");
    return fromEnvironment.isEmpty() ? IniPreferencesStore::defaultPath() : fromEnvironment;
}

constexpr std::size_t indexOf(CachePart part)
{
    return part == CachePart::User ? 0 : 1;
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

} // namespace

int CliCommand::checkArguments()
{
    return CliApp::kOk;
}

CliApp::CliApp(CliOptions::Invocation invocation, QObject *parent)
    : QObject(parent)
    , m_invocation(std::move(invocation))
    , m_settings(DeploymentSettings::load())
    , m_texts(languageFor(m_invocation))
    , m_output(m_invocation.json, m_invocation.quiet)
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

AppContext &CliApp::openContext()
{
    if (m_context)
        return *m_context;
    AppContext::Options options;
    options.settings = m_settings;
    options.preferencesPath = preferencesPath();
    // The command line never connects on its own.
    options.autoConnectDelayMs = std::numeric_limits<int>::max();
    m_context = std::make_unique<AppContext>(std::move(options));
    connect(&m_context->exitHost(), &ExitCleanupHost::terminationRequested, this,
        [this](const QString &) { m_interrupted = true; });
    applyLanguage();
    return *m_context;
}

void CliApp::applyLanguage()
{
    provider().panelClient().setLanguage(m_texts.languageCode());
}

int CliApp::fail(int code, const QString &message)
{
    return m_output.fail(code, message);
}

int CliApp::fail(int code, const Failure &failure)
{
    return m_output.fail(code, describe(failure));
}

QString CliApp::describe(const Failure &failure) const
{
    return FailureTexts::describe(m_texts, failure);
}

AppProvider &CliApp::provider() const
{
    return m_context->provider();
}

// Neither the context nor this object goes away while a command runs: exec() lets the command
// end before it returns.
QCoro::Task<int> CliApp::openSession(bool requireSignIn)
{
    auto &context = openContext();
    for (const auto part : {CachePart::User, CachePart::Nodes})
        m_cacheTimesAtOpen.at(indexOf(part)) = provider().cacheWrittenAt(part);
    co_await context.registerCleanupChannel();
    // The stored language comes back with the sign-in; --lang still holds for what follows.
    co_await provider().restoreSession();
    applyLanguage();
    // A command that shows the account or the nodes says itself what came from the cache.
    if (provider().isOffline() && !m_command->showsCache())
        m_output.warn(QStringLiteral("the panel did not answer (") + describe(provider().failure())
            + QStringLiteral("): showing the saved account and nodes"));
    if (requireSignIn && provider().authState() != AuthState::authenticated)
        co_return fail(kFailed,
            QStringLiteral("not signed in (or the panel did not accept the stored sign-in): "
                           "run \"velmora-cli login EMAIL\""));
    co_return kOk;
}

int CliApp::failWithState(const QString &fallback)
{
    if (m_context && provider().failure().failed())
        return fail(kFailed, provider().failure());
    return fail(kFailed, fallback);
}

bool CliApp::isFromCache(CachePart part) const
{
    // Every load that succeeds writes its part's time; a time that has not moved since the
    // session opened means the panel gave nothing new.
    const auto now = provider().cacheWrittenAt(part);
    return !now || now == m_cacheTimesAtOpen.at(indexOf(part));
}

int CliApp::shownFromCache(const QList<CachePart> &parts, const QString &reason)
{
    std::optional<qint64> oldest;
    bool dated = !parts.isEmpty();
    for (const auto part : parts) {
        const auto at = provider().cacheWrittenAt(part);
        dated = dated && at.has_value();
        if (at && (!oldest || *at < *oldest))
            oldest = at;
    }
    const auto &why = reason;
    const auto seconds = dated ? *oldest / 1000 : 0;
    m_output.set("stale", true);
    m_output.set("stale_reason", CliText::utf8(why));
    m_output.set("cached_at", dated ? OrderedJson(seconds) : OrderedJson());
    const auto notice = dated ? QString(t("cache_shown_from") + u' ' + CliFormat::dateTime(seconds))
                              : t("cache_shown");
    m_output.warn(notice + QStringLiteral(": ") + why);
    return kStale;
}

int CliApp::shownFresh()
{
    m_output.set("stale", false);
    return kOk;
}

QString CliApp::cacheReason() const
{
    const auto &failure = provider().failure();
    return failure.failed() ? describe(failure) : t("server_unreachable");
}

QCoro::Task<int> CliApp::run()
{
    const auto *def = CliOptions::command(m_invocation.command);
    if (m_invocation.version)
        co_return printVersion();
    if (m_invocation.help) {
        Terminal::write(stdout, def ? CliOptions::help(*def) : CliOptions::usage());
        co_return kOk;
    }
    const int code = def
        ? co_await dispatch(*def)
        : fail(kUsage, QStringLiteral("unknown command \"%1\"").arg(m_invocation.command));
    // Data shown from the cache is still a result.
    m_output.finish(code == kOk || code == kStale);
    co_return code;
}

int CliApp::printVersion()
{
    using CliText::utf8;
    const auto program = QStringLiteral("velmora-cli");
    m_output.set("product", utf8(BuildInfo::productName()));
    m_output.set("program", utf8(program));
    m_output.set("version", utf8(BuildInfo::version()));
    m_output.set("commit", utf8(BuildInfo::gitCommit()));
    m_output.set("qt", utf8(BuildInfo::qtVersion()));
    m_output.print(BuildInfo::versionText(program));
    m_output.finish(true);
    return kOk;
}

QCoro::Task<int> CliApp::dispatch(const CliOptions::CommandDef &def)
{
    using CliOptions::Session;
    m_command = def.make(*this);
    if (def.session != Session::None) {
        if (const auto problem = m_settings.validate(); !problem.isEmpty())
            co_return fail(kFailed, problem);
    }
    if (const int code = m_command->checkArguments(); code != kOk)
        co_return code;
    if (def.session == Session::Restored || def.session == Session::SignedIn) {
        if (const int code = co_await openSession(def.session == Session::SignedIn); code != kOk)
            co_return code;
        // Ended while the panel answered: the clean-up has run, and acting now (connecting
        // above all) would happen behind it.
        if (m_interrupted)
            co_return isConnect() ? kOk : kFailed;
    }
    co_return co_await m_command->run();
}

// ---- Running in the event loop, and ending after a termination request ---------------------

QCoro::Task<void> CliApp::runToEnd()
{
    int code = kFailed;
    try {
        code = co_await run();
    } catch (const std::exception &error) {
        // Nothing below throws by design; should something, end instead of waiting forever.
        Terminal::write(stderr,
            QStringLiteral("velmora-cli: internal error: ") + QString::fromUtf8(error.what())
                + u'\n');
    }
    m_code = code;
    QCoreApplication::exit(code);
}

int CliApp::exec()
{
    m_running.emplace(runToEnd());
    const int loopCode = m_code ? *m_code : QCoreApplication::exec();
    if (!m_code)
        finishAfterTermination();
    return exitStatus(loopCode);
}

bool CliApp::isConnect() const
{
    return m_invocation.command == u"connect";
}

bool CliApp::finishesAfterTermination() const
{
    // Before the engine is involved there is nothing to report and nothing left running: a
    // connect still waiting for the panel ends with the clean-up.
    return m_interrupted && isConnect() && m_reachedEngine;
}

// The event loop has ended on a termination request (the clean-up has run) with the command
// still under way. It runs to its end in the loop once more, so that nothing is left suspended
// when the context goes: a connect that reached the engine to report how it ended, anything
// else unheard, its panel requests aborted. Either is bounded.
void CliApp::finishAfterTermination()
{
    const bool reports = finishesAfterTermination();
    QTimer aborter;
    if (!reports) {
        m_draining = true;
        m_output.mute();
        connect(&aborter, &QTimer::timeout, this, &CliApp::abortPanelRequests);
        aborter.start(kAbortTickMs);
        abortPanelRequests();
    }
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [] { QCoreApplication::exit(kFailed); });
    limit.start(reports ? kConnectFinishLimitMs : kDrainLimitMs);
    // Not nested: the application's loop has returned, and this is its second run.
    if (!m_code)
        QCoreApplication::exec();
}

void CliApp::abortPanelRequests()
{
    if (!m_context)
        return;
    QList<QPointer<QNetworkReply>> replies;
    for (auto *reply : provider().panelClient().findChildren<QNetworkReply *>())
        replies.append(reply);
    for (const auto &reply : std::as_const(replies)) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

int CliApp::exitStatus(int loopCode) const
{
    if (m_code && !m_draining)
        return *m_code;
    // Cut short: a failure, except for connect, whose way out that is.
    if (m_interrupted)
        return isConnect() ? kOk : kFailed;
    return loopCode;
}
