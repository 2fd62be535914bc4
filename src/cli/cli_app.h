#pragma once

#include "cli/cli_options.h"
#include "config/deployment_settings.h"
#include "l10n/app_localizations.h"
#include "models/v2board_models.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppContext;
class AppProvider;

/// One run of velmora-cli: carries out the parsed command over the shared composition root
/// (state object, preferences store, panel client and engine) and reports through standard
/// output and standard error. The exit status is 0 on success, 1 when the operation failed and
/// 2 for bad input.
class CliApp : public QObject
{
    Q_OBJECT
public:
    static constexpr int kOk = 0;
    static constexpr int kFailed = 1;
    static constexpr int kUsage = 2;
    /// Long listings let the event loop run after this many entries.
    static constexpr int kYieldEvery = 4096;
    /// `buy` gives up after this many status checks in a row that got no answer.
    static constexpr int kMaxStatusFailures = 30;

    explicit CliApp(CliOptions::Invocation invocation, QObject *parent = nullptr);
    ~CliApp() override;

    /// Runs the command to its end; the answer is the exit status.
    QCoro::Task<int> run();
    /// The exit status once the event loop has ended with `loopCode`: a command that a
    /// termination request cut short failed, except `connect`, for which that is the way out.
    /// After a termination request `connect` still reports how it ended: the exit host ends
    /// the event loop, so the caller lets the command finish first.
    [[nodiscard]] bool finishesAfterTermination() const;
    [[nodiscard]] int exitStatus(int loopCode, std::optional<int> commandCode) const;

private:
    QCoro::Task<int> dispatch();

    // Commands.
    QCoro::Task<int> login();
    QCoro::Task<int> logout();
    QCoro::Task<int> registerAccount();
    QCoro::Task<int> sendCode();
    QCoro::Task<int> resetPassword();
    QCoro::Task<int> status();
    QCoro::Task<int> account();
    QCoro::Task<int> nodes();
    QCoro::Task<int> select();
    QCoro::Task<int> connectAndWait();
    QCoro::Task<int> disconnectCore();
    QCoro::Task<int> latency();
    QCoro::Task<int> plans();
    QCoro::Task<int> buy();
    QCoro::Task<int> orders();
    QCoro::Task<int> cancelOrder();
    QCoro::Task<int> redeem();
    QCoro::Task<int> notices();
    int config();
    int parse();
    QCoro::Task<int> exportConfig();

    // The composition root, built on demand; `signedIn` demands a restored sign-in.
    void openContext();
    QCoro::Task<int> openSession(bool requireSignIn);
    [[nodiscard]] AppProvider &provider() const;
    [[nodiscard]] QString preferencesPath() const;

    /// The node that `spec` names (1-based index, exact name, or one name that matches without
    /// regard to case); nullopt after reporting a usage error.
    [[nodiscard]] std::optional<V2BoardNode> resolveNode(const QString &spec);
    [[nodiscard]] std::optional<QString> readPassword(bool confirm, int *code);
    /// A new password (registration, reset): confirmed and at least 6 characters.
    [[nodiscard]] std::optional<QString> readNewPassword(int *code);
    [[nodiscard]] QString nodeName(const V2BoardNode &node) const;
    /// `index` in the node list when the caller knows it (0-based); looked up otherwise.
    [[nodiscard]] OrderedJson nodeSummary(
        const V2BoardNode &node, std::optional<qsizetype> index = std::nullopt) const;
    [[nodiscard]] QString latencyText(std::optional<int> ms) const;
    [[nodiscard]] QString t(const char *key) const;

    // Last measured latencies, kept beside the preferences by a hash of the share link.
    /// The stored measurements, read once per listing.
    [[nodiscard]] Json storedLatencies() const;
    [[nodiscard]] static std::optional<int> storedLatency(
        const Json &latencies, const V2BoardNode &node);
    void storeLatencies(const QList<std::pair<V2BoardNode, int>> &measured) const;

    // Output: results on standard output (or one JSON document), everything else on standard
    // error. `note` lines are confirmations and progress that --quiet leaves out.
    void print(const QString &text) const;
    void note(const QString &text) const;
    int fail(int code, const QString &message);
    /// The state object's error text, or `fallback` when it has none.
    int failWithState(const QString &fallback);

    CliOptions::Invocation m_invocation;
    DeploymentSettings m_settings;
    AppLocalizations m_texts;
    std::unique_ptr<AppContext> m_context;
    OrderedJson m_result = OrderedJson::object();
    QString m_error;
    bool m_interrupted = false;
    bool m_reachedEngine = false; // connect has handed over to the engine
};
