/*
 * Builds the title row of a page and brings it up to date in a separate step. buildAppBar leaves
 * the title text and the arrow icon unset, so refreshAppBar has to run before the bar looks right,
 * and again after a change of title, theme or navigation depth.
 */
#include "app_bar.h"

#include "theme/app_theme.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

AppBarParts buildAppBar(Page *page, const QString &objectNamePrefix)
{
    AppBarParts parts{};
    // Created without a parent: the caller has to place the bar in the page, which then owns it
    // and its children.
    parts.bar = new QFrame;
    parts.bar->setObjectName(objectNamePrefix.isEmpty()
            ? QStringLiteral("appBar")
            : objectNamePrefix + QStringLiteral("AppBar"));
    parts.bar->setProperty("appBar", true);
    parts.layout = new QHBoxLayout(parts.bar);
    parts.layout->setContentsMargins(8, 8, 16, 8);
    parts.back = new QToolButton;
    parts.back->setObjectName(QStringLiteral("backButton"));
    parts.back->setAutoRaise(true);
    parts.back->setIconSize(QSize(24, 24));
    QObject::connect(parts.back, &QToolButton::clicked, page, [page] {
        if (auto *nav = page->navigator())
            nav->pop();
    });
    parts.title = new QLabel;
    parts.title->setObjectName(QStringLiteral("appBarTitle"));
    parts.title->setProperty("textStyle", QStringLiteral("titleLarge"));
    parts.layout->addWidget(parts.back);
    parts.layout->addWidget(parts.title, 1);
    return parts;
}

void refreshAppBar(const AppBarParts &parts, Page *page, const QString &title)
{
    parts.title->setText(title);
    parts.back->setIcon(MaterialIcons::icon(u"arrow_back", page->theme().colors.appBarForeground));
    auto *nav = page->navigator();
    // Without a navigator the button stays visible, though a click then does nothing.
    parts.back->setVisible(!nav || nav->canPop());
}
