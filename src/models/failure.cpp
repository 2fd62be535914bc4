/*
 * Turns a failure into its fixed Chinese sentence. `text()` chooses the words for the step and
 * leaves the rest to `causeText()`, which maps the kind to a phrase and, for some kinds, adds the
 * stored number or detail. Both join their parts with the same helper, so a sentence runs from
 * step to cause to detail. No stored failure is changed here: `during` returns a copy, and the
 * texts are built anew on each call.
 */
#include "models/failure.h"

namespace {

// A detail follows its text after ": ", the way every fixed text joins its parts.
QString joined(const QString &text, const QString &detail)
{
    // An empty detail adds no separator, so callers pass it on unchecked: a step whose cause is
    // empty reads as the step alone.
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}

// `text` must end in a zero unit, since `fromUtf16` gets no length, and hold `%1` where the number
// goes: 502 in `服务器返回状态码 %1` gives `服务器返回状态码 502`.
QString numbered(const char16_t *text, qint64 number)
{
    return QString::fromUtf16(text).arg(number);
}

} // namespace

// `m_step` is not set here and starts as `Step::None` from its initializer in the class; `during`
// sets it later.
Failure::Failure(Kind kind, QString detail, qint64 number)
    : m_kind(kind)
    , m_number(number)
    , m_detail(std::move(detail))
{ }

Failure Failure::during(Step step) const
{
    // A failure holds one step: a step it already has is replaced, while kind, number and detail
    // stay.
    Failure copy = *this;
    copy.m_step = step;
    return copy;
}

QString Failure::text() const
{
    QString step;
    // A step without a case here would leave `step` empty, and the text would begin with the
    // separator.
    switch (m_step) {
    case Step::None:
        return causeText();
    case Step::SignIn:
        step = QStringLiteral("登录失败");
        break;
    case Step::Register:
        step = QStringLiteral("注册失败");
        break;
    case Step::SendCode:
        step = QStringLiteral("发送验证码失败");
        break;
    case Step::Redeem:
        step = QStringLiteral("兑换失败");
        break;
    case Step::LoadNodes:
        step = QStringLiteral("加载节点失败");
        break;
    case Step::Load:
        step = QStringLiteral("加载失败");
        break;
    }
    return joined(step, causeText());
}

QString Failure::causeText() const
{
    switch (m_kind) {
    case Kind::None:
        return {};
    case Kind::Offline:
        return QStringLiteral("网络不可用，请检查连接");
    case Kind::Unreachable:
        return QStringLiteral("无法连接服务器，请稍后重试");
    case Kind::InvalidCredentials:
        return QStringLiteral("邮箱或密码错误");
    case Kind::SignInFailed:
        return QStringLiteral("登录失败");
    case Kind::RegisterFailed:
        return QStringLiteral("注册失败");
    case Kind::RegisterRetry:
        return QStringLiteral("注册失败，请稍后重试");
    case Kind::ResetRetry:
        return QStringLiteral("重置密码失败，请稍后重试");
    case Kind::BadRequest:
        return QStringLiteral("请求参数错误，请检查输入信息");
    case Kind::EmailTakenOrWrongCode:
        return QStringLiteral("邮箱已注册或验证码错误");
    case Kind::WrongCode:
        return QStringLiteral("验证码错误");
    case Kind::ServerError:
        return QStringLiteral("服务器内部错误，请稍后重试");
    case Kind::ServiceUnavailable:
        return QStringLiteral("服务暂时不可用，请稍后重试");
    case Kind::ConnectTimeoutAdvice:
        return QStringLiteral("连接超时，请检查网络连接");
    case Kind::ReceiveTimeoutAdvice:
        return QStringLiteral("请求超时，请稍后重试");
    case Kind::NetworkAdvice:
        return QStringLiteral("网络连接失败，请检查网络设置");
    case Kind::Status:
        // The number goes in before the detail is joined on, so a `%1` inside the detail is left
        // as it is.
        return joined(numbered(u"服务器返回状态码 %1", m_number), m_detail);
    case Kind::ConnectTimeout:
        return QStringLiteral("连接超时");
    case Kind::ReceiveTimeout:
        return QStringLiteral("接收超时");
    case Kind::Network:
        return joined(QStringLiteral("网络连接错误"), m_detail);
    case Kind::BadAnswer:
        return joined(QStringLiteral("响应格式错误"), m_detail);
    case Kind::TooLarge:
        // A cap of 1000 gives `响应过大: 超过 1000 字节`.
        return joined(QStringLiteral("响应过大"), numbered(u"超过 %1 字节", m_number));
    case Kind::RequestFailed:
        return joined(QStringLiteral("请求失败"), m_detail);
    case Kind::TooManyRedirects:
        return joined(QStringLiteral("请求失败"), QStringLiteral("重定向次数过多"));
    case Kind::RedirectUnsupported:
        return joined(QStringLiteral("请求失败"), QStringLiteral("不支持的重定向地址"));
    case Kind::RedirectDowngrade:
        return joined(QStringLiteral("请求失败"), QStringLiteral("拒绝从https重定向到http"));
    // These two have no phrase of their own, so an empty detail gives an empty cause.
    case Kind::Refused:
    case Kind::Other:
        return m_detail;
    case Kind::NoSubscription:
        return QStringLiteral("未能获取到订阅地址，请检查账户是否有有效订阅");
    case Kind::SubscriptionDownload:
        return QStringLiteral("订阅下载失败");
    case Kind::RedeemFailed:
        return QStringLiteral("兑换失败");
    case Kind::NoNodeSelected:
        return QStringLiteral("请先选择节点");
    case Kind::ConnectFailed:
        return QStringLiteral("连接失败");
    case Kind::DisconnectFailed:
        return QStringLiteral("断开连接失败");
    case Kind::NodeHasNoLink:
        return QStringLiteral("节点缺少原始分享链接，无法生成配置");
    case Kind::NodeConfig:
        return QStringLiteral("无法为该节点生成配置");
    case Kind::SwitchWithoutAddress:
        return QStringLiteral("切换节点失败：节点URL为空");
    case Kind::NotReady:
        return QStringLiteral("服务未初始化");
    case Kind::ConfigPathEmpty:
        return QStringLiteral("配置文件路径为空");
    case Kind::ConfigWrite:
        return joined(QStringLiteral("写入配置文件失败"), m_detail);
    case Kind::CoreMissing:
        return joined(QStringLiteral("Xray可执行文件不存在"), m_detail);
    case Kind::CoreStartFailed:
        return joined(QStringLiteral("Xray进程启动失败"), m_detail);
    case Kind::CoreStartExited:
        return joined(numbered(u"Xray进程已退出，代码: %1", m_number), m_detail);
    case Kind::CoreExited:
        return joined(numbered(u"Xray进程退出，代码: %1", m_number), m_detail);
    case Kind::Cancelled:
        return QStringLiteral("连接已取消");
    }
    // Each enumerator returns above; this covers a value outside them, so the function has a
    // result on that path too.
    return m_detail;
}
