#pragma once

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "config/deployment_settings.h"
#include "l10n/app_localizations.h"
#include "models/failure.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>

class AppContext;
class AppProvider;
class CliCommand;
enum class CachePart;

/// One run of velmora-cli: carries out the parsed command over the shared composition root
/// (state object, preferences store, panel client and engine) and reports through standard
/// output and standard error. The exit status is 0 on success, 1 when the operation failed, 2 for
/// bad input and 3 when what was shown came from the cache because the panel failed.
class CliApp : public QObject
{
    Q_OBJECT
public:
    static constexpr int kOk = 0;
    static constexpr int kFailed = 1;
    static constexpr int kUsage = 2;
    static constexpr int kStale = 3;
    /// Long listings let the event loop run after this many entries.
    static constexpr int kYieldEvery = 4096;
    /// `buy` gives up after this many status checks in a row that got no answer.
    static constexpr int kMaxStatusFailures = 30;
    /// How long a command cut short may take to run to its end once its panel requests are
    /// aborted; `connect` after it reached the engine may take longer (it stops the core).
    static constexpr int kDrainLimitMs = 5000;
    static constexpr int kConnectFinishLimitMs = 15000;

    explicit CliApp(CliOptions::Invocation invocation, QObject *parent = nullptr);
    ~CliApp() override;

    /// Runs the command in the application's event loop and answers the exit status. A
    /// termination request ends the loop; the command is then let run to its end (its panel
    /// requests aborted) before anything it uses is destroyed.
    int exec();

    // For the commands.
    [[nodiscard]] const CliOptions::Invocation &invocation() const { return m_invocation; }
    [[nodiscard]] const DeploymentSettings &settings() const { return m_settings; }
    [[nodiscard]] const AppLocalizations &texts() const { return m_texts; }
    [[nodiscard]] QString t(const char *key) const;
    [[nodiscard]] CliOutput &out() { return m_output; }
    [[nodiscard]] const CliOutput &out() const { return m_output; }
    [[nodiscard]] QString preferencesPath() const;
    /// The composition root, built on first use.
    AppContext &openContext();
    [[nodiscard]] AppContext &context() const { return *m_context; }
    [[nodiscard]] bool hasContext() const { return m_context != nullptr; }
    [[nodiscard]] AppProvider &provider() const;
    /// Restores the stored sign-in as the window does at start-up; with `requireSignIn` a
    /// missing one fails the command.
    QCoro::Task<int> openSession(bool requireSignIn);
    /// The operating system asked the process to end.
    [[nodiscard]] bool interrupted() const { return m_interrupted; }
    /// `connect` has handed over to the engine: a termination request is its way out now.
    void markReachedEngine() { m_reachedEngine = true; }

    /// Reports a failure, `message` in the user's language.
    int fail(int code, const QString &message);
    /// Reports `failure` in the user's language.
    int fail(int code, const Failure &failure);
    /// The state object's failure, or `fallback` when it has none.
    int failWithState(const QString &fallback);
    /// `failure` in the user's language.
    [[nodiscard]] QString describe(const Failure &failure) const;

    /// Whether `part` as the state object holds it came from the cache: the panel has given no
    /// fresh one since the session was opened.
    [[nodiscard]] bool isFromCache(CachePart part) const;
    /// What the command showed of `parts` came from the cache because the panel failed for
    /// `reason` (in the user's language): says so on standard error with the time the
    /// cache was written (the oldest of the parts) and, with --json, in the document ("stale",
    /// "stale_reason", "cached_at"). Answers kStale.
    int shownFromCache(const QList<CachePart> &parts, const QString &reason);
    /// What the command showed is fresh: "stale" is false in the document. Answers kOk.
    int shownFresh();
    /// Why the panel gave nothing fresh, in the user's language: the state object's failure,
    /// or the panel being out of reach when it has none.
    [[nodiscard]] QString cacheReason() const;

private:
    QCoro::Task<int> run();
    int printVersion();
    QCoro::Task<int> dispatch(const CliOptions::CommandDef &def);
    QCoro::Task<void> runToEnd();
    void finishAfterTermination();
    void abortPanelRequests();
    [[nodiscard]] bool isConnect() const;
    [[nodiscard]] bool finishesAfterTermination() const;
    [[nodiscard]] int exitStatus(int loopCode) const;
    /// The panel answers in the language of the texts, not the stored one.
    void applyLanguage();

    CliOptions::Invocation m_invocation;
    DeploymentSettings m_settings;
    AppLocalizations m_texts;
    CliOutput m_output;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<CliCommand> m_command;
    std::optional<QCoro::Task<void>> m_running;
    std::optional<int> m_code; // the command's exit status once it has ended
    // When each part of the cache had been written as the session opened, by CachePart.
    std::array<std::optional<qint64>, 2> m_cacheTimesAtOpen;
    bool m_interrupted = false;
    bool m_reachedEngine = false;
    bool m_draining = false; // running to its end unheard after a termination request
};
