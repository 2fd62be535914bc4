/*
 * Builds the dashboard's drawer from one static table and reports clicks on it. The constructor
 * creates a header and one button per table row, in table order, but gives them no text, icon or
 * theme colours. refresh() supplies those, so it has to run before the drawer has anything to
 * show, and again whenever the user, language or theme changes. It matches buttons to table rows
 * by position, which is why the table and the button list must keep the same order. A click leaves
 * as entryActivated with the entry's enum value.
 */
#include "navigation_drawer.h"

#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "ui/divider.h"
#include "ui/material_icons.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace { } // namespace

// The table is built on the first call and the same list is returned from then on, so references
// into it stay valid. Its order is the order on screen, and inserting a row also shifts the
// dividers, which the constructor places by count.
const QList<NavigationDrawer::EntryInfo> &NavigationDrawer::entries()
{
    static const QList<EntryInfo> kEntries = {
        {Entry::Plans, QStringLiteral("menu_plans"), QStringLiteral("shopping_cart"),
            QStringLiteral("/plans")},
        {Entry::Orders, QStringLiteral("menu_orders"), QStringLiteral("receipt_long"),
            QStringLiteral("/orders")},
        {Entry::Redeem, QStringLiteral("menu_redeem"), QStringLiteral("card_giftcard"),
            QStringLiteral("/redeem")},
        {Entry::Announcements, QStringLiteral("menu_announcements"), QStringLiteral("campaign"),
            QStringLiteral("/announcements")},
        {Entry::Website, QStringLiteral("menu_website"), QStringLiteral("public"), {}},
        {Entry::Settings, QStringLiteral("menu_settings"), QStringLiteral("settings"),
            QStringLiteral("/settings")},
        {Entry::Logout, QStringLiteral("menu_logout"), QStringLiteral("logout"), {}},
    };
    return kEntries;
}

// An expiry is read as seconds since the epoch and shown in the local zone: 1741305600 gives
// "2025-03-07 00:00" in UTC and "2025-03-07 08:00" at UTC+8. Zero must be tested before the
// conversion, or a lifetime plan would show a date in 1970.
QString NavigationDrawer::expiryText(
    const std::optional<V2BoardUser> &user, const AppLocalizations &texts)
{
    QString value;
    if (!user)
        value = QStringLiteral("--");
    else if (user->expireTime == 0)
        value = texts.t(QStringLiteral("lifetime_valid"));
    else
        value = QDateTime::fromSecsSinceEpoch(user->expireTime)
                    .toLocalTime()
                    .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // A Latin colon wants a space after it ("Expires at: 2025-03-07"); the full-width one of
    // Chinese carries its own.
    QString label = texts.t(QStringLiteral("expires_at"));
    if (label.endsWith(u':'))
        label += u' ';
    return label + value;
}

NavigationDrawer::NavigationDrawer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigationDrawer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("drawerHeader"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 32, 20, 20);
    headerLayout->setSpacing(8);
    m_email = new QLabel;
    m_email->setObjectName(QStringLiteral("drawerEmail"));
    m_email->setProperty("textStyle", QStringLiteral("titleLarge"));
    m_email->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_email->setWordWrap(true);
    m_expiry = new QLabel;
    m_expiry->setObjectName(QStringLiteral("drawerExpiry"));
    m_expiry->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_expiry->setWordWrap(true);
    headerLayout->addWidget(m_email);
    headerLayout->addWidget(m_expiry);
    layout->addWidget(header);
    layout->addWidget(makeDivider());

    int index = 0;
    for (const auto &info : entries()) {
        auto *button = new QPushButton;
        button->setObjectName(info.key);
        button->setProperty("variant", QStringLiteral("text"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        button->setIconSize(QSize(24, 24));
        // The enum value is copied into the handler, so each button reports its own entry.
        const Entry entry = info.entry;
        connect(
            button, &QPushButton::clicked, this, [this, entry] { Q_EMIT entryActivated(entry); });
        layout->addWidget(button);
        m_buttons.append(button);
        // The count already includes the button just added: 3 is reached after Redeem and 6 after
        // Settings, which leaves Logout alone below the last rule.
        ++index;
        // Thin rules group the screens of the account, the news and settings, and leaving.
        if (index == 3 || index == 6)
            layout->addWidget(makeDivider());
    }
    layout->addStretch();
}

// Texts are set on every call, as user and language can change while the theme stays. Styles and
// icons are redone only for another Theme object, compared by address, so a theme altered in place
// would go unnoticed.
void NavigationDrawer::refresh(
    const std::optional<V2BoardUser> &user, const AppLocalizations &texts, const Theme &theme)
{
    m_email->setText(user ? user->email : QString());
    m_expiry->setText(expiryText(user, texts));
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setText(texts.t(entries()[i].key));
    if (&theme == m_appliedTheme)
        return;
    m_appliedTheme = &theme;
    const auto &colors = theme.colors;
    // Writes the alpha out as well, since a plain "#rrggbb" name would turn a translucent overlay
    // opaque.
    const auto css = [](const QColor &color) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    m_expiry->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.secondaryText)));
    // List entries read as text in the main colour, not as primary-coloured links; keyboard
    // focus shows as a tinted row with a frame in the text colour.
    const QString entryStyle = QStringLiteral(
        "QPushButton { text-align: left; padding: 12px 20px; border-radius: 0; "
        "border: 2px solid transparent; color: %1; } QPushButton:focus { border: 2px solid %1; "
        "background: %2; }")
                                   .arg(css(colors.text), css(colors.pressedOverlay));
    // Icons are drawn in a fixed colour and must be made again for each theme. The transparent 2px
    // border of the resting style takes the room of the focus frame, so the text does not shift
    // when focus arrives.
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setStyleSheet(entryStyle);
        m_buttons[i]->setIcon(MaterialIcons::icon(entries()[i].icon, colors.text));
    }
}
