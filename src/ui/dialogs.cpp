/*
 * Builds the window's modal surfaces: dialogs, a progress spinner, bottom sheets and side drawers.
 * Each constructor assembles a card and hands it to the overlay base with setPanel(), and opening
 * is a separate step. A tapped button passes its own value to finish(), and the coroutines that
 * open a dialog or a sheet wait on result() for the outcome. The sheet and the drawer place their
 * panels themselves by overriding layoutPanel().
 */
#include "dialogs.h"

#include "circular_progress.h"
#include "material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kDialogMaxWidth = 560;
constexpr int kSheetMaxWidth = 640;

QFrame *makeCard(const QString &objectName)
{
    auto *card = new QFrame;
    card->setObjectName(objectName);
    card->setProperty("card", true);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    return card;
}

// Any widget inside a window will do as the anchor, since the overlay is attached to the top-level
// window around it. A widget that is itself a window is its own host.
QWidget *hostOf(QWidget *anchor)
{
    return anchor->window();
}

} // namespace

Dialog::Dialog(QWidget *anchor, Dismiss dismiss)
    : Overlay(hostOf(anchor), dismiss)
{
    setObjectName(QStringLiteral("dialog"));
    auto *card = makeCard(QStringLiteral("dialogCard"));
    card->setMaximumWidth(kDialogMaxWidth);
    card->setMinimumWidth(280);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setProperty("textStyle", QStringLiteral("headlineSmall"));
    m_title->setWordWrap(true);
    // Both labels start hidden and so take no room in the layout; setTitle() and setMessage() show
    // them once they have text and hide them again for an empty string.
    m_title->hide();
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("dialogMessage"));
    m_message->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();
    m_body = new QVBoxLayout;
    m_body->setSpacing(12);
    m_body->addWidget(m_message);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    // The stretch comes first, so it takes up the spare width and pushes the buttons added later
    // to the right edge.
    m_actions->addStretch();
    layout->addWidget(m_title);
    layout->addLayout(m_body);
    layout->addLayout(m_actions);
    setPanel(card);
}

void Dialog::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    // New text can change the card's size, so the panel is laid out again after each change, here
    // and in the other methods that alter the card.
    layoutPanel();
}

void Dialog::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    layoutPanel();
}

void Dialog::setContent(QWidget *content)
{
    // The message label is already in this layout, so content lands below it, or directly under
    // the title while the message is hidden. Adding it makes the card its parent, so it is
    // destroyed with the card.
    m_body->addWidget(content);
    layoutPanel();
}

QPushButton *Dialog::addAction(const DialogAction &action)
{
    auto *button = new QPushButton(action.text);
    button->setObjectName(action.objectName);
    button->setProperty("variant", action.variant);
    button->setCursor(Qt::PointingHandCursor);
    // The lambda keeps its own copy of the value, because `action` is only a reference and may be
    // gone when the button is clicked.
    const QVariant value = action.value;
    connect(button, &QPushButton::clicked, this, [this, value] { finish(value); });
    m_actions->addWidget(button);
    layoutPanel();
    return button;
}

// The strings and the list are taken by value so that the coroutine's frame owns them. `anchor` is
// a bare pointer and is used only before the wait.
QCoro::Task<QVariant> Dialog::ask(
    QWidget *anchor, QString title, QString message, QList<DialogAction> actions, Dismiss dismiss)
{
    auto *dialog = new Dialog(anchor, dismiss);
    dialog->setTitle(title);
    dialog->setMessage(message);
    for (const auto &action : actions)
        dialog->addAction(action);
    dialog->open();
    co_return co_await dialog->result();
}

ProgressSpinner::ProgressSpinner(QWidget *anchor)
    : Overlay(hostOf(anchor), Dismiss::Never)
{
    setObjectName(QStringLiteral("progressSpinner"));
    auto *card = makeCard(QStringLiteral("progressSpinnerCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *spinner = new CircularProgress(36, 4.0);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    setPanel(card);
}

// The returned pointer turns null once the spinner is destroyed, so callers should test it before
// calling stop().
QPointer<ProgressSpinner> ProgressSpinner::start(QWidget *anchor)
{
    auto *spinner = new ProgressSpinner(anchor);
    spinner->Overlay::open();
    return spinner;
}

BottomSheet::BottomSheet(QWidget *anchor, const QString &title, const QList<SheetChoice> &choices)
    : Overlay(hostOf(anchor), Dismiss::OnOutsideTap)
{
    setObjectName(QStringLiteral("bottomSheet"));
    auto *card = makeCard(QStringLiteral("bottomSheetCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 16, 8, 16);
    layout->setSpacing(4);
    if (!title.isEmpty()) {
        auto *label = new QLabel(title);
        label->setObjectName(QStringLiteral("bottomSheetTitle"));
        label->setProperty("textStyle", QStringLiteral("titleMedium"));
        label->setContentsMargins(16, 0, 16, 8);
        layout->addWidget(label);
    }
    // The colour is read once and painted into the icons, so they don't follow a palette change
    // while the sheet is open.
    const QColor iconColor = palette().color(QPalette::Text);
    for (const auto &choice : choices) {
        auto *button = new QPushButton(choice.text);
        button->setObjectName(choice.objectName);
        button->setProperty("variant", QStringLiteral("text"));
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
        if (!choice.iconName.isEmpty())
            button->setIcon(MaterialIcons::icon(choice.iconName, iconColor));
        const QVariant value = choice.value;
        connect(button, &QPushButton::clicked, this, [this, value] { finish(value); });
        layout->addWidget(button);
    }
    setPanel(card);
}

QCoro::Task<QVariant> BottomSheet::choose(
    QWidget *anchor, QString title, QList<SheetChoice> choices)
{
    auto *sheet = new BottomSheet(anchor, title, choices);
    sheet->open();
    co_return co_await sheet->result();
}

void BottomSheet::layoutPanel()
{
    if (!panel())
        return;
    const int w = qMin(width(), kSheetMaxWidth);
    // The sheet is as tall as its content asks for, up to 9/16 of the window. In a window of 1000
    // by 800 it is 640 wide at x = 180 and at most 450 high, with its lower edge on the window's.
    const int h = qMin(panel()->sizeHint().height(), height() * 9 / 16);
    panel()->setGeometry((width() - w) / 2, height() - h, w, h);
}

SideDrawer::SideDrawer(QWidget *anchor, Edge edge, QWidget *content)
    : Overlay(hostOf(anchor), Dismiss::OnOutsideTap)
    , m_edge(edge)
{
    setObjectName(
        edge == Edge::Left ? QStringLiteral("leftDrawer") : QStringLiteral("rightDrawer"));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("drawerPanel"));
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the card the parent of `content`, so the drawer owns it from here on.
    layout->addWidget(content);
    setPanel(card);
}

QPointer<SideDrawer> SideDrawer::present(QWidget *anchor, Edge edge, QWidget *content)
{
    auto *drawer = new SideDrawer(anchor, edge, content);
    drawer->Overlay::open();
    return drawer;
}

void SideDrawer::layoutPanel()
{
    if (!panel())
        return;
    // Material leaves at least 56 pixels of the page visible beside a drawer.
    const int w = qMax(0, qMin(kWidth, width() - 56));
    // A window 1000 wide gives the full 304, and a right drawer starts at x = 696. At 320 wide the
    // drawer shrinks to 264 and a right one starts at 56. Below 56 the width stays at 0 instead of
    // going negative.
    panel()->setGeometry(m_edge == Edge::Left ? 0 : width() - w, 0, w, height());
}
