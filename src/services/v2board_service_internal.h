#pragma once

#include "services/v2board_service.h"

#include <QString>

#include <string>

// What the panel client's files share; nothing outside the service includes this.
namespace V2BoardDetail {

std::string utf8(const QString &text);
// The panel's own text of an error answer: the first field error of a validation answer, else
// "message", or "error" when "message" is absent/null.
QString panelErrorText(const Json &body);
// Sets the reply's typed failure.
void setWhy(PanelReply &reply, Failure why);
PanelReply shapeFailure(const QString &what);
bool isTrue(const Json *value);
std::optional<QString> optionalText(const Json *value, bool *ok);
// An answer body fit for the debug log: secrets masked.
QString bodyForLog(const Json &body);

} // namespace V2BoardDetail
