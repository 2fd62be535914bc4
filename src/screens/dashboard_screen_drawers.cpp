// The dashboard's two drawers (the menu and the node list) and where their entries lead.
#include "country_flags.h"
#include "dashboard_screen.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "l10n/plan_translations.h"
#include "node_drawer.h"
#include "node_drawer_warm_up.h"
#include "providers/app_provider.h"
#include "services/vpn_service.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QFrame>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// The pointer clears itself once the drawer is deleted, so a second press does nothing while the
// first drawer still exists. The content is filled here once; later changes reach it through
// m_navigationContent in refresh().
void DashboardScreen::_buildDrawer()
{
    if (m_navigationDrawer)
        return;
    auto *content = new NavigationDrawer;
    m_navigationContent = content;
    content->refresh(m_provider.user(), l10n(), theme());
    connect(content, &NavigationDrawer::entryActivated, this, &DashboardScreen::_onDrawerEntry);
    m_navigationDrawer = SideDrawer::present(this, SideDrawer::Edge::Left, content);
}

void DashboardScreen::_buildNodeDrawer()
{
    if (m_nodeDrawer || m_provider.isLoading())
        return;
    // The latency state belongs to the dashboard, so it outlives each opening of this drawer.
    auto *content = new NodeDrawer(m_provider, *m_latencyState);
    connect(content, &NodeDrawer::plansRequested, this, [this] {
        // Finished before the route opens: hideEvent would put a drawer that is still visible
        // aside, and showEvent would bring it back after the plans page.
        if (m_nodeDrawer)
            m_nodeDrawer->finish();
        _openRoute(QStringLiteral("/plans"));
    });
    m_nodeDrawer = SideDrawer::present(this, SideDrawer::Edge::Right, content);
    // The lambda keeps its own pointer to this drawer, so a late request cannot close a newer one
    // held by m_nodeDrawer.
    const QPointer<SideDrawer> drawer = m_nodeDrawer;
    connect(content, &NodeDrawer::closeRequested, this, [drawer] {
        if (drawer)
            drawer->finish();
    });
}

void DashboardScreen::_keepFocusInDrawer(QWidget *now)
{
    // Null means no widget has the focus, for example when the application loses it to another
    // one.
    if (!now)
        return;
    for (SideDrawer *drawer : {m_navigationDrawer.data(), m_nodeDrawer.data()}) {
        // Focus in another window, such as a dialog's, is left alone.
        if (!drawer || !drawer->isVisible() || now->window() != drawer->window())
            continue;
        if (now == drawer || drawer->isAncestorOf(now))
            return;
        // The drawer is modal: the page behind its scrim takes no focus.
        for (QWidget *next = drawer->nextInFocusChain(); next && next != drawer;
             next = next->nextInFocusChain()) {
            if (drawer->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus)
                && next->isEnabled() && next->isVisible()) {
                // This emits focusChanged again and re-enters the method, which then stops at the
                // check for focus inside the drawer. The focus chain is a ring, so the loop ends
                // when it is back at the drawer.
                next->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        drawer->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void DashboardScreen::_onDrawerEntry(NavigationDrawer::Entry entry)
{
    switch (entry) {
    case NavigationDrawer::Entry::Website: {
        const QUrl url(m_options.websiteUrl);
        if (!m_options.urlLauncher || !m_options.urlLauncher(url))
            SnackBar::show(this, l10n().t(QStringLiteral("open_website_failed")));
        return;
    }
    case NavigationDrawer::Entry::Logout:
        _logout();
        return;
    default:
        break;
    }
    // The remaining entries take their route from the drawer's own table; one that is not listed
    // there does nothing.
    for (const auto &info : NavigationDrawer::entries()) {
        if (info.entry == entry)
            _openRoute(info.route);
    }
}

// The route is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> DashboardScreen::_openRoute(QString route)
{
    auto *nav = navigator();
    if (!nav)
        co_return;
    // The drawer stays open: hideEvent puts it aside and showEvent brings it back.
    co_await nav->push(route);
}

QCoro::Task<void> DashboardScreen::_logout()
{
    const Guard guard(this);
    co_await m_provider.logout();
    // The dashboard may be gone after the wait, so members are touched only past this check.
    if (!guard)
        co_return;
    auto *nav = navigator();
    if (!nav)
        co_return;
    if (m_navigationDrawer)
        m_navigationDrawer->finish();
    // Comes last, as nothing of the dashboard is used after its page is replaced.
    nav->pushReplacement(QStringLiteral("/login"));
}
