#include "l10n/fixed_texts.h"

#include "l10n/app_localizations.h"

#include <optional>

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

// Stands for a number in an entry's text and in its key's texts.
const QString kNumber = QStringLiteral("%1");

// Where `text` is `pattern` (or, unless `whole`, begins with it).
struct Match
{
    QString number; // the digits standing where the pattern has "%1"
    qsizetype length = 0; // how much of the text the pattern covers
};

std::optional<Match> match(const QString &pattern, const QString &text, bool whole)
{
    const auto at = pattern.indexOf(kNumber);
    if (at < 0) {
        const bool matches = whole ? text == pattern : text.startsWith(pattern);
        return matches ? std::optional<Match>(Match{{}, pattern.size()}) : std::nullopt;
    }
    const QStringView head = QStringView(pattern).left(at);
    const QStringView tail = QStringView(pattern).mid(at + kNumber.size());
    if (!text.startsWith(head))
        return std::nullopt;
    qsizetype end = head.size();
    while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'9')
        ++end;
    if (end == head.size())
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(end);
    if (whole ? rest != tail : !rest.startsWith(tail))
        return std::nullopt;
    return Match{text.mid(head.size(), end - head.size()), end + tail.size()};
}

QString translated(const AppLocalizations &l10n, const Entry &entry, const Match &found)
{
    const auto text = l10n.t(entry.key);
    return entry.text.contains(kNumber) ? text.arg(found.number) : text;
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
        // How a request failed; "%1" stands for a number
        exact(u"服务器返回状态码 %1", u"error_status_code"),
        prefix(u"服务器返回状态码 %1: ", u"error_status_code"),
        exact(u"连接超时", u"error_connect_timed_out"),
        exact(u"接收超时", u"error_receive_timed_out"),
        exact(u"网络连接错误", u"error_connection"),
        prefix(u"网络连接错误: ", u"error_connection"),
        exact(u"响应格式错误", u"error_bad_response"),
        prefix(u"响应格式错误: ", u"error_bad_response"),
        exact(u"响应过大", u"error_response_too_large"),
        prefix(u"响应过大: ", u"error_response_too_large"),
        exact(u"超过 %1 字节", u"error_more_than_bytes"),
        exact(u"请求失败", u"error_request_failed"),
        prefix(u"请求失败: ", u"error_request_failed"),
        exact(u"重定向次数过多", u"error_too_many_redirects"),
        exact(u"不支持的重定向地址", u"error_redirect_unsupported"),
        exact(u"拒绝从https重定向到http", u"error_redirect_downgrade"),
        // Why the core could not connect; a core's own last error line may follow
        exact(u"Xray进程退出，代码: %1", u"error_core_exited"),
        prefix(u"Xray进程退出，代码: %1: ", u"error_core_exited"),
        exact(u"Xray进程已退出，代码: %1", u"error_core_start_exited"),
        prefix(u"Xray进程已退出，代码: %1: ", u"error_core_start_exited"),
        prefix(u"Xray可执行文件不存在: ", u"error_core_missing"),
        exact(u"配置文件路径为空", u"error_config_path_empty"),
        exact(u"连接已取消", u"error_connect_cancelled"),
        exact(u"节点缺少原始分享链接，无法生成配置", u"error_node_no_link"),
        exact(u"无法为该节点生成配置", u"error_node_config"),
        exact(u"切换节点失败：节点URL为空", u"error_switch_empty_url"),
        exact(u"服务未初始化", u"error_service_not_ready"),
    };
    return kEntries;
}

QString localize(const AppLocalizations &l10n, const QString &text)
{
    for (const auto &entry : entries()) {
        if (!entry.prefix) {
            if (const auto found = match(entry.text, text, true))
                return translated(l10n, entry, *found);
        }
    }
    for (const auto &entry : entries()) {
        if (!entry.prefix)
            continue;
        if (const auto found = match(entry.text, text, false)) {
            // The detail may itself be a known text ("登录失败: 连接超时").
            return translated(l10n, entry, *found) + kSeparator
                + localize(l10n, text.mid(found->length));
        }
    }
    return text;
}

} // namespace FixedTexts
