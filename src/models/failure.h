#pragma once

#include <QString>

/// Why an operation failed, as code tells failures apart. The panel client, the engine and the
/// state object hand it up with their result; screens and the command line translate it
/// (`FailureTexts::describe`), and `text()` is the same failure in the fixed Chinese form that
/// `errorMessage` and the logs carry.
class Failure
{
public:
    enum class Kind {
        None,
        // The sign-in and the reachability checks before it
        Offline, // no network at all
        Unreachable, // the panel could not be reached
        InvalidCredentials,
        SignInFailed, // refused without a word of the panel's
        // Registration and password reset, as their forms report them
        RegisterFailed,
        RegisterRetry,
        ResetRetry,
        BadRequest,
        EmailTakenOrWrongCode,
        WrongCode,
        ServerError,
        ServiceUnavailable,
        ConnectTimeoutAdvice,
        ReceiveTimeoutAdvice,
        NetworkAdvice,
        // How a panel request failed
        Status, // `number` is the status; `detail` the panel's words, if any
        ConnectTimeout,
        ReceiveTimeout,
        Network, // `detail` is the transport's own reason
        BadAnswer, // `detail` names what was wrong
        TooLarge, // `number` is the cap in bytes
        RequestFailed,
        TooManyRedirects,
        RedirectUnsupported,
        RedirectDowngrade,
        Refused, // the panel said no; `detail` holds its words, shown as they are
        // Nodes, gift cards, the connection
        NoSubscription,
        SubscriptionDownload,
        RedeemFailed,
        NoNodeSelected,
        ConnectFailed,
        DisconnectFailed,
        NodeHasNoLink,
        NodeConfig,
        SwitchWithoutAddress,
        NotReady,
        ConfigPathEmpty,
        ConfigWrite, // `detail` is the file
        CoreMissing, // `detail` is where it was looked for
        CoreStartFailed, // `detail` is the system's reason
        CoreStartExited, // `number` is the exit code; `detail` the core's last error line
        CoreExited, // likewise, for a core that ended after its start
        Cancelled,
        Other, // `detail` says it all; stays last
    };

    /// The operation a failure happened in, said before its cause ("登录失败: 连接超时").
    enum class Step { None, SignIn, Register, SendCode, Redeem, LoadNodes, Load };

    Failure() = default;
    explicit Failure(Kind kind, QString detail = {}, qint64 number = 0);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] Step step() const { return m_step; }
    [[nodiscard]] qint64 number() const { return m_number; }
    [[nodiscard]] const QString &detail() const { return m_detail; }
    [[nodiscard]] bool failed() const { return m_kind != Kind::None; }

    /// The same failure, said to have happened in `step`.
    [[nodiscard]] Failure during(Step step) const;

    /// The fixed Chinese text, step first ("加载节点失败: 网络连接错误: Connection refused").
    [[nodiscard]] QString text() const;
    /// The Chinese text of the cause alone, without the step.
    [[nodiscard]] QString causeText() const;

    friend bool operator==(const Failure &, const Failure &) = default;

private:
    Kind m_kind = Kind::None;
    Step m_step = Step::None;
    qint64 m_number = 0;
    QString m_detail;
};
