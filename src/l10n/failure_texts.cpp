/*
 * Turns a Failure into text in the language of the given AppLocalizations. describe puts the text
 * for the step, if there is one, before the cause; describeCause first asks plainKey for a kind
 * whose text needs nothing added, and otherwise combines a text with the failure's number or
 * detail. An empty key means that there is no such text and sends the caller down its other path.
 * The result is finished text, so after a language change it has to be built again from the
 * Failure.
 */
#include "l10n/failure_texts.h"

#include "l10n/app_localizations.h"

namespace FailureTexts {

namespace {

using Kind = Failure::Kind;

QString joined(const QString &text, const QString &detail)
{
    // The separator goes in only with a detail, so no text is left ending in a bare ": ".
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}

// The key of a cause that is one text of the string table, or empty.
QString plainKey(Kind kind)
{
    // A kind listed here is settled by its key alone: describeCause returns before its own switch,
    // so the failure's number and detail do not show.
    switch (kind) {
    case Kind::Offline:
        return QStringLiteral("network_unavailable");
    case Kind::Unreachable:
        return QStringLiteral("server_unreachable");
    case Kind::InvalidCredentials:
        return QStringLiteral("invalid_credentials");
    case Kind::SignInFailed:
        return QStringLiteral("error_login_failed");
    case Kind::RegisterFailed:
        return QStringLiteral("error_register_failed");
    case Kind::RegisterRetry:
        return QStringLiteral("error_register_retry");
    case Kind::ResetRetry:
        return QStringLiteral("error_reset_retry");
    case Kind::BadRequest:
        return QStringLiteral("error_bad_request");
    case Kind::EmailTakenOrWrongCode:
        return QStringLiteral("error_email_taken_or_code");
    case Kind::WrongCode:
        return QStringLiteral("error_wrong_code");
    case Kind::ServerError:
        return QStringLiteral("error_server");
    case Kind::ServiceUnavailable:
        return QStringLiteral("error_service_unavailable");
    case Kind::ConnectTimeoutAdvice:
        return QStringLiteral("error_connect_timeout");
    case Kind::ReceiveTimeoutAdvice:
        return QStringLiteral("error_receive_timeout");
    case Kind::NetworkAdvice:
        return QStringLiteral("error_network");
    case Kind::ConnectTimeout:
        return QStringLiteral("error_connect_timed_out");
    case Kind::ReceiveTimeout:
        return QStringLiteral("error_receive_timed_out");
    case Kind::NoSubscription:
        return QStringLiteral("error_no_subscription");
    case Kind::SubscriptionDownload:
        return QStringLiteral("error_subscription_download");
    case Kind::RedeemFailed:
        return QStringLiteral("redeem_failed");
    case Kind::NoNodeSelected:
        return QStringLiteral("error_select_node");
    case Kind::ConnectFailed:
        return QStringLiteral("connect_failed");
    case Kind::DisconnectFailed:
        return QStringLiteral("disconnect_failed");
    case Kind::NodeHasNoLink:
        return QStringLiteral("error_node_no_link");
    case Kind::NodeConfig:
        return QStringLiteral("error_node_config");
    case Kind::SwitchWithoutAddress:
        return QStringLiteral("error_switch_empty_url");
    case Kind::NotReady:
        return QStringLiteral("error_service_not_ready");
    case Kind::ConfigPathEmpty:
        return QStringLiteral("error_config_path_empty");
    case Kind::Cancelled:
        return QStringLiteral("error_connect_cancelled");
    // Empty sends describeCause on to its own switch; a kind with no case in either switch shows
    // its detail alone.
    default:
        return {};
    }
}

} // namespace

QString stepKey(Failure::Step step)
{
    // There is no default, so a compiler that checks enum switches can report a new step without a
    // case. None leaves by break and yields the empty key.
    switch (step) {
    case Failure::Step::None:
        break;
    case Failure::Step::SignIn:
        return QStringLiteral("error_login_failed");
    case Failure::Step::Register:
        return QStringLiteral("error_register_failed");
    case Failure::Step::SendCode:
        return QStringLiteral("error_send_code_failed");
    case Failure::Step::Redeem:
        return QStringLiteral("redeem_failed");
    case Failure::Step::LoadNodes:
        return QStringLiteral("error_load_nodes_failed");
    case Failure::Step::Load:
        return QStringLiteral("error_load_failed");
    }
    return {};
}

QString describeCause(const AppLocalizations &l10n, const Failure &failure)
{
    const auto t = [&l10n](const char16_t *key) { return l10n.t(QString::fromUtf16(key)); };
    const auto &detail = failure.detail();
    if (const auto key = plainKey(failure.kind()); !key.isEmpty())
        return l10n.t(key);
    switch (failure.kind()) {
    case Kind::Status:
        // The number is put in before the detail is appended, so a "%1" inside the detail is not
        // taken for the place marker. The table's text needs a marker for the number to show.
        return joined(t(u"error_status_code").arg(failure.number()), detail);
    case Kind::Network:
        return joined(t(u"error_connection"), detail);
    case Kind::BadAnswer:
        return joined(t(u"error_bad_response"), detail);
    case Kind::TooLarge:
        // Here the number belongs to the second part: with 1000 the result is the first text, ":
        // ", then the error_more_than_bytes text with 1000 in it.
        return joined(
            t(u"error_response_too_large"), t(u"error_more_than_bytes").arg(failure.number()));
    case Kind::RequestFailed:
        return joined(t(u"error_request_failed"), detail);
    case Kind::TooManyRedirects:
        // The redirect kinds open with the same text as RequestFailed, but their second half comes
        // from the string table, so it follows the language where RequestFailed shows the detail
        // as it is.
        return joined(t(u"error_request_failed"), t(u"error_too_many_redirects"));
    case Kind::RedirectUnsupported:
        return joined(t(u"error_request_failed"), t(u"error_redirect_unsupported"));
    case Kind::RedirectDowngrade:
        return joined(t(u"error_request_failed"), t(u"error_redirect_downgrade"));
    case Kind::ConfigWrite:
        return joined(t(u"error_config_write"), detail);
    case Kind::CoreMissing:
        return joined(t(u"error_core_missing"), detail);
    case Kind::CoreStartFailed:
        return joined(t(u"error_core_start_failed"), detail);
    case Kind::CoreStartExited:
        return joined(t(u"error_core_start_exited").arg(failure.number()), detail);
    case Kind::CoreExited:
        return joined(t(u"error_core_exited").arg(failure.number()), detail);
    default:
        // The panel's words (Refused) and a text of no known kind (Other) are their own.
        return detail;
    }
}

QString describe(const AppLocalizations &l10n, const Failure &failure)
{
    const auto key = stepKey(failure.step());
    const auto cause = describeCause(l10n, failure);
    // With step text S, cause text C and detail D the result reads "S: C: D". Without a step the
    // cause stands alone, and with an empty cause only S is left.
    return key.isEmpty() ? cause : joined(l10n.t(key), cause);
}

} // namespace FailureTexts
