#pragma once

#include <QString>
#include <QWidget>

class AppLocalizations;
class Navigator;
struct Theme;

/// A screen shown by the navigator under a route name. The window calls refresh() on every page
/// whenever the state object notifies and after a language or theme change: a page re-reads
/// its texts and the state there, cheaply, without rebuilding its widgets.
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget *parent = nullptr);

    /// The route the page was opened under; empty until the navigator shows it.
    [[nodiscard]] QString routeName() const { return m_routeName; }
    /// The navigator showing the page; null before it is shown and after it has been removed.
    [[nodiscard]] Navigator *navigator() const;
    /// The texts of the window's current language (English while the page has no navigator).
    [[nodiscard]] const AppLocalizations &l10n() const;
    /// The window's current theme (the light English one while the page has no navigator).
    [[nodiscard]] const Theme &theme() const;
    [[nodiscard]] bool isDark() const;

    virtual void refresh() { }

protected:
    /// Runs once, on the event loop turn after the page first became visible, when its first
    /// frame has been painted.
    virtual void firstFrameDrawn() { }
    void showEvent(QShowEvent *event) override;

private:
    friend class Navigator;
    QString m_routeName;
    bool m_firstFrameScheduled = false;
};
