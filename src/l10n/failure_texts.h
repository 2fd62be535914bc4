#pragma once

#include "models/failure.h"

#include <QString>

class AppLocalizations;

/// What a failure says to the user, in the user's language. In Chinese it is exactly the
/// failure's own fixed text.
namespace FailureTexts {

/// The string-table key of a step ("error_login_failed" for Failure::Step::SignIn), or empty.
[[nodiscard]] QString stepKey(Failure::Step step);

/// The whole failure: its step, then its cause ("Sign-in failed: Connection timed out"). The
/// panel's own words and a core's own last line are shown as they came.
[[nodiscard]] QString describe(const AppLocalizations &l10n, const Failure &failure);

/// The cause alone, without the step.
[[nodiscard]] QString describeCause(const AppLocalizations &l10n, const Failure &failure);

} // namespace FailureTexts
