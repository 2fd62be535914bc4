/*
 * Turns the panel's JSON answers into the texts, flags and typed failures that the client's
 * request methods hand on. Values are checked for their type before they are read, so an odd
 * answer ends as an empty or false result. No state is kept between calls.
 */
#include "services/v2board_service_internal.h"

#include "utils/redact.h"

using namespace JsonRules;

namespace V2BoardDetail {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

namespace {

// The first text of a validation answer's "errors": {"password": ["The password must be ..."]}.
// Its "message" is the same for every failure, so this is the part that says what went wrong.
QString firstFieldError(const Json &body)
{
    const auto *errors = member(body, "errors");
    if (!errors || !errors->is_object())
        return {};
    // A field whose list is empty, or does not start with non-empty text, is passed over:
    // {"email": [], "password": ["Too short"]} gives "Too short".
    for (const auto &[field, texts] : errors->items()) {
        if (texts.is_array() && !texts.empty() && texts.front().is_string()
            && !texts.front().get_ref<const std::string &>().empty())
            return QString::fromStdString(texts.front().get<std::string>());
    }
    return {};
}

} // namespace

QString panelErrorText(const Json &body)
{
    if (!body.is_object())
        return {};
    if (const auto fieldError = firstFieldError(body); !fieldError.isEmpty())
        return fieldError;
    const auto *message = member(body, "message");
    // Only an absent or null "message" gives way to "error"; with {"message": 5, "error": "x"} the
    // number is chosen and the result is empty.
    const Json *chosen = (message && !message->is_null()) ? message : member(body, "error");
    if (chosen && chosen->is_string())
        return QString::fromStdString(chosen->get<std::string>());
    return {};
}

void setWhy(PanelReply &reply, Failure why)
{
    reply.why = std::move(why);
}

PanelReply shapeFailure(const QString &what)
{
    PanelReply reply;
    reply.failure = PanelReply::Failure::BadBody;
    setWhy(reply, Failure(Failure::Kind::BadAnswer, what));
    return reply;
}

bool isTrue(const Json *value)
{
    return value && value->is_boolean() && value->get<bool>();
}

// Absent and null count as a valid lack of text and leave `ok` alone; another type clears it. It
// is never set to true here, so the caller must start it at true and may share one flag between
// several reads.
std::optional<QString> optionalText(const Json *value, bool *ok)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string()) {
        *ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

QString bodyForLog(const Json &body)
{
    return body.is_string() ? Redact::body(QByteArray::fromStdString(body.get<std::string>()))
                            : Redact::json(body);
}

} // namespace V2BoardDetail
