#pragma once

#include "app_bar.h"
#include "ui/page.h"
#include "ui/url_launcher.h"

#include <QFrame>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class AppProvider;
class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;
enum class ThemeMode;

/// What the settings screen takes from outside.
struct SettingsOptions
{
    UrlLauncher urlLauncher = desktopUrlLauncher();
    QString websiteUrl; // the operator's website; terms and privacy live below it
    /// Makes the desktop start the program (or not); false when that failed. Empty: stored only.
    std::function<bool(bool)> applyStartOnBoot;
    /// Told when the notifications switch changes. Empty: stored only.
    std::function<void(bool)> notificationsChanged;
};

/// One row of the settings list: a title, a subtitle and something at its end; a click on it
/// runs its action.
class SettingsTile : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsTile(const QString &objectName, QWidget *parent = nullptr);
    QLabel *title;
    QLabel *subtitle;
    QLabel *leading;
    QLabel *trailing;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

/// The settings screen ("/settings"): connection switches, notifications, theme and language,
/// account details, clearing the stored data, and the version, terms and privacy pages.
class SettingsScreen : public Page
{
    Q_OBJECT
public:
    using Options = SettingsOptions;

    explicit SettingsScreen(AppProvider &provider, Options options = {}, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    void refresh() override;

    /// The local date of `seconds` after the epoch as 2025-01-09; 0 gives the text "unlimited".
    [[nodiscard]] static QString _formatDate(qint64 seconds, const QString &unlimited);

private:
    void _buildAppBar(QVBoxLayout *outer);
    void _buildSwitchSections(QVBoxLayout *list);
    void _buildUiSection(QVBoxLayout *list);
    void _buildAccountSection(QVBoxLayout *list);
    SettingsTile *_buildAboutSection(QVBoxLayout *list);
    void _loadSettings();
    void _saveSetting(const QString &key, bool value);
    void _onSwitch(const QString &key, bool on);
    [[nodiscard]] QString _themeModeLabel(ThemeMode mode) const;
    [[nodiscard]] QString _getLanguageName(const QString &code) const;
    QCoro::Task<void> _showThemeModeDialog();
    QCoro::Task<void> _showLanguageDialog();
    QCoro::Task<void> _showAccountInfo();
    QCoro::Task<void> _showChangePassword();
    QCoro::Task<void> _clearCache();
    QCoro::Task<void> _showVersionInfo();
    void _launchUrl(const QString &address);
    SettingsTile *_addTile(QVBoxLayout *section, const QString &name, const QString &icon);
    QLabel *_addSection(QVBoxLayout *list, const QString &name);

    AppProvider &m_provider;
    Options m_options;
    bool m_autoConnect = false;
    bool m_notifications = true;
    bool m_startOnBoot = false;

    AppBarParts m_appBar{};
    QList<QPair<QLabel *, QString>> m_texts; // labels and their keys
    QCheckBox *m_autoConnectSwitch;
    QCheckBox *m_startOnBootSwitch;
    QCheckBox *m_notificationsSwitch;
    SettingsTile *m_themeTile;
    SettingsTile *m_languageTile;
    QList<QPair<QLabel *, QString>> m_icons; // leading icons and their names
};
