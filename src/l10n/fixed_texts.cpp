#include "l10n/fixed_texts.h"

#include "l10n/app_localizations.h"

namespace FixedTexts {

namespace {

// A prefix is written with ": " after its key's text, the way the state object joins them.
const QString kSeparator = QStringLiteral(": ");

Entry exact(const char16_t *text, const char16_t *key)
{
    return {QString::fromUtf16(text), QString::fromUtf16(key), false};
}

Entry prefix(const char16_t *text, const char16_t *key)
{
    return {QString::fromUtf16(text), QString::fromUtf16(key), true};
}

} // namespace

const QList<Entry> &entries()
{
    static const QList<Entry> kEntries = {
        // Sign-in and reachability
        exact(u"邮箱或密码错误", u"invalid_credentials"),
        exact(u"网络不可用，请检查连接", u"network_unavailable"),
        exact(u"无法连接服务器，请稍后重试", u"server_unreachable"),
        exact(u"登录失败", u"error_login_failed"),
        // Registration and password reset, by status or failure kind
        exact(u"请求参数错误，请检查输入信息", u"error_bad_request"),
        exact(u"邮箱已注册或验证码错误", u"error_email_taken_or_code"),
        exact(u"验证码错误", u"error_wrong_code"),
        exact(u"服务器内部错误，请稍后重试", u"error_server"),
        exact(u"服务暂时不可用，请稍后重试", u"error_service_unavailable"),
        exact(u"注册失败，请稍后重试", u"error_register_retry"),
        exact(u"重置密码失败，请稍后重试", u"error_reset_retry"),
        exact(u"连接超时，请检查网络连接", u"error_connect_timeout"),
        exact(u"请求超时，请稍后重试", u"error_receive_timeout"),
        exact(u"网络连接失败，请检查网络设置", u"error_network"),
        exact(u"注册失败", u"error_register_failed"),
        // Nodes, connection and gift cards
        exact(u"未能获取到订阅地址，请检查账户是否有有效订阅", u"error_no_subscription"),
        exact(u"订阅下载失败", u"error_subscription_download"),
        exact(u"请先选择节点", u"error_select_node"),
        exact(u"连接失败", u"connect_failed"),
        exact(u"断开连接失败", u"disconnect_failed"),
        exact(u"兑换成功", u"redeem_success"),
        exact(u"兑换失败", u"redeem_failed"),
        // Failures followed by their own text form
        prefix(u"登录失败: ", u"error_login_failed"),
        prefix(u"注册失败: ", u"error_register_failed"),
        prefix(u"发送验证码失败: ", u"error_send_code_failed"),
        prefix(u"兑换失败: ", u"redeem_failed"),
        prefix(u"加载节点失败: ", u"error_load_nodes_failed"),
        prefix(u"加载失败: ", u"error_load_failed"),
    };
    return kEntries;
}

QString localize(const AppLocalizations &l10n, const QString &text)
{
    for (const auto &entry : entries()) {
        if (!entry.prefix && text == entry.text)
            return l10n.t(entry.key);
    }
    for (const auto &entry : entries()) {
        if (entry.prefix && text.startsWith(entry.text))
            return l10n.t(entry.key) + kSeparator + text.mid(entry.text.size());
    }
    return text;
}

} // namespace FixedTexts
