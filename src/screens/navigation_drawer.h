#pragma once

#include "models/v2board_models.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class AppLocalizations;
class QLabel;
class QPushButton;
struct Theme;

/// The dashboard's left-hand drawer: who is signed in and until when, then the ways to every
/// other screen. It only reports which entry was chosen; the dashboard acts on it.
class NavigationDrawer : public QWidget
{
    Q_OBJECT
public:
    enum class Entry { Plans, Orders, Redeem, Announcements, Website, Settings, Logout };

    struct EntryInfo
    {
        Entry entry;
        QString key; // text key, also the button's objectName
        QString icon; // Material icon name
        QString route; // empty for the entries that open no route
    };
    /// The seven entries, in order.
    [[nodiscard]] static const QList<EntryInfo> &entries();

    /// "expires_at" directly followed by the local expiry as "yyyy-MM-dd HH:mm", by the
    /// "lifetime_valid" text for an expiry of 0, or by "--" without a user.
    [[nodiscard]] static QString expiryText(
        const std::optional<V2BoardUser> &user, const AppLocalizations &texts);

    explicit NavigationDrawer(QWidget *parent = nullptr);

    /// Re-reads the header and the texts.
    void refresh(
        const std::optional<V2BoardUser> &user, const AppLocalizations &texts, const Theme &theme);

Q_SIGNALS:
    void entryActivated(NavigationDrawer::Entry entry);

private:
    QLabel *m_email;
    QLabel *m_expiry;
    QList<QPushButton *> m_buttons;
    const Theme *m_appliedTheme = nullptr;
};
