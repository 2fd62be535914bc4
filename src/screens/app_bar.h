#pragma once

#include <QString>

class Page;
class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;

/// The app bar of a page: a back button that closes the page, the title, and room at the end
/// for the page's own buttons. Its name is `objectNamePrefix` + "AppBar", or "appBar".
struct AppBarParts
{
    QFrame *bar;
    QToolButton *back;
    QLabel *title;
    QHBoxLayout *layout; // the page's own buttons go after the title
};
[[nodiscard]] AppBarParts buildAppBar(Page *page, const QString &objectNamePrefix);
/// Re-colours the back arrow for the current theme.
void refreshAppBar(const AppBarParts &parts, Page *page, const QString &title);
