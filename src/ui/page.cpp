#include "page.h"

#include "l10n/app_localizations.h"
#include "navigator.h"
#include "theme/app_theme.h"

#include <QTimer>

Page::Page(QWidget *parent)
    : QWidget(parent)
{ }

Navigator *Page::navigator() const
{
    return qobject_cast<Navigator *>(parentWidget());
}

const AppLocalizations &Page::l10n() const
{
    if (const auto *nav = navigator())
        return nav->l10n();
    static const AppLocalizations kEnglish(QStringLiteral("en"));
    return kEnglish;
}

const Theme &Page::theme() const
{
    if (const auto *nav = navigator())
        return nav->theme();
    return AppTheme::light(QStringLiteral("en"));
}

bool Page::isDark() const
{
    return theme().brightness == Brightness::Dark;
}

void Page::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page covered by its children never gets a paint event of its own; the paint that
    // showing it queued runs before the next turn of the event loop.
    if (!m_firstFrameScheduled) {
        m_firstFrameScheduled = true;
        QTimer::singleShot(0, this, [this] { firstFrameDrawn(); });
    }
}
