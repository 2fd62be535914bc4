/*
 * Shows the settings as a scrolling list of tiles, whose clicks flip a stored switch, open a
 * dialog or open a web page. While the sections are built, their labels and icons are noted in
 * m_texts and m_icons; refresh walks both lists to apply the language and the theme. Switch values
 * travel from the preferences through _loadSettings into the fields and boxes, and back through
 * _onSwitch. Theme and language belong to the provider and are read from it again at each refresh.
 * The dialog handlers are coroutines, and those that act on the answer test a Guard first.
 */
#include "settings_screen.h"

#include "l10n/app_localizations.h"
#include "login_screen.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/divider.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"
#include "utils/preferences_store.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These strings are preference keys and also, with "Switch" appended, object names. Changing one
// would leave the value saved under the old key unread.
const QString kAutoConnect = QStringLiteral("auto_connect");
const QString kNotifications = QStringLiteral("notifications");
const QString kStartOnBoot = QStringLiteral("start_on_boot");

QLabel *keyedLabel(const QString &name, const QString &style)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setProperty("textStyle", style);
    label->setWordWrap(true);
    return label;
}

/// A dialog of radio rows; answers the chosen row's value, or nothing when closed without one.
QCoro::Task<QVariant> chooseOne(
    QWidget *anchor, QString title, QList<QPair<QString, QVariant>> rows, QVariant current)
{
    auto *dialog = new Dialog(anchor);
    dialog->setObjectName(QStringLiteral("choiceDialog"));
    dialog->setTitle(title);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    QRadioButton *marked = nullptr;
    for (const auto &[text, value] : rows) {
        auto *radio = new QRadioButton(text);
        radio->setObjectName(QStringLiteral("choice_") + value.toString());
        // Checked before the handler below is connected; the other way round, marking the current
        // row would finish the dialog before it opens.
        radio->setChecked(value == current);
        if (value == current)
            marked = radio;
        // `value` only refers to an element of `rows`, while the handler runs long after this
        // loop, so it gets a copy of its own.
        const QVariant chosen = value;
        QObject::connect(radio, &QRadioButton::toggled, dialog, [dialog, chosen](bool on) {
            // Choosing a row also unchecks the one marked before, which emits `toggled` with
            // false. Only the row switched on may answer.
            if (on)
                dialog->finish(chosen);
        });
        layout->addWidget(radio);
    }
    dialog->setContent(content);
    dialog->open();
    // `marked` stays null when `current` equals none of the rows; the dialog then opens without a
    // chosen row.
    if (marked)
        marked->setFocus();
    co_return co_await dialog->result();
}

// The button carries an empty value, since the callers only wait for the dialog to close and
// ignore the answer.
QList<DialogAction> okOnly(const AppLocalizations &texts)
{
    return {
        {texts.t(QStringLiteral("ok")), {}, QStringLiteral("text"), QStringLiteral("okButton")}};
}

} // namespace

SettingsTile::SettingsTile(const QString &objectName, QWidget *parent)
    : QFrame(parent)
    , title(keyedLabel(objectName + QStringLiteral("Title"), QStringLiteral("bodyLarge")))
    , subtitle(keyedLabel(objectName + QStringLiteral("Subtitle"), QStringLiteral("bodyMedium")))
    , leading(new QLabel)
    , trailing(new QLabel)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    // Lets Tab and a click focus the tile, without which keyPressEvent would never see a key.
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    // An explicitly hidden label takes no room in the row and stays hidden when the tile is shown.
    // A tile that wants an icon here or at the end shows the label itself.
    leading->hide();
    row->addWidget(leading);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    trailing->hide();
    row->addWidget(trailing);
}

void SettingsTile::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // The release reaches the tile that took the press even when the pointer has left it. Dragging
    // off before letting go therefore cancels: a release at y = -5 emits nothing.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void SettingsTile::keyPressEvent(QKeyEvent *event)
{
    // These keys act like a click and stop here. Others go to the base class, which leaves them
    // unhandled so that they can reach the surrounding scroll area.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

SettingsScreen::SettingsScreen(AppProvider &provider, Options options, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _buildAppBar(outer);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The order of these calls is the order on the screen. They also create the tiles and check
    // boxes that the lines below and _loadSettings use, so they must come first.
    _buildSwitchSections(list);
    _buildUiSection(list);
    _buildAccountSection(list);
    auto *version = _buildAboutSection(list);
    list->addStretch();

    // The version's subtitle is a fixed text; every other subtitle is looked up.
    for (auto &entry : m_texts) {
        if (entry.first == version->subtitle)
            entry.second.clear();
    }
    version->subtitle->setText(QStringLiteral("v1.0.0"));
    // Replaces the name that the tile derived from its own, here "theme_modeTileSubtitle".
    m_themeTile->subtitle->setObjectName(QStringLiteral("themeModeSubtitle"));
    m_languageTile->subtitle->setObjectName(QStringLiteral("languageSubtitle"));
    _loadSettings();
}

void SettingsScreen::_buildAppBar(QVBoxLayout *outer)
{
    m_appBar = buildAppBar(this, {});
    outer->addWidget(m_appBar.bar);
}

void SettingsScreen::_buildSwitchSections(QVBoxLayout *list)
{
    // `box` is a reference to the member pointer, so the helper both creates the check box and
    // stores it where _loadSettings and _onSwitch find it.
    const auto withSwitch = [this](SettingsTile *tile, QCheckBox *&box, const QString &key) {
        box = new QCheckBox;
        box->setObjectName(key + QStringLiteral("Switch"));
        box->setProperty("switch", true);
        tile->layout()->addWidget(box);
        // `clicked` reports the user's action and not setChecked, so loading the settings or
        // putting a switch back does not come round to _onSwitch.
        connect(box, &QCheckBox::clicked, this, [this, key](bool on) { _onSwitch(key, on); });
        // A click on the tile is passed on as a click on the box. Both ways then flip the box and
        // reach _onSwitch exactly once.
        connect(tile, &SettingsTile::clicked, box, &QCheckBox::click);
    };

    _addSection(list, QStringLiteral("section_connection"));
    withSwitch(
        _addTile(list, QStringLiteral("auto_connect"), {}), m_autoConnectSwitch, kAutoConnect);
    withSwitch(
        _addTile(list, QStringLiteral("start_on_boot"), {}), m_startOnBootSwitch, kStartOnBoot);
    _addSection(list, QStringLiteral("section_notifications"));
    withSwitch(
        _addTile(list, QStringLiteral("notifications"), {}), m_notificationsSwitch, kNotifications);
}

void SettingsScreen::_buildUiSection(QVBoxLayout *list)
{
    _addSection(list, QStringLiteral("section_ui"));
    m_themeTile = _addTile(list, QStringLiteral("theme_mode"), {});
    m_languageTile = _addTile(list, QStringLiteral("language"), {});
    // Both tiles open a choice, which the arrow at their end announces. The pixmap itself is drawn
    // in refresh, where the theme's colours are known.
    for (auto *tile : {m_themeTile, m_languageTile}) {
        tile->trailing->show();
        m_icons.append({tile->trailing, QStringLiteral("arrow_forward_ios")});
    }
    connect(m_themeTile, &SettingsTile::clicked, this, [this] { _showThemeModeDialog(); });
    connect(m_languageTile, &SettingsTile::clicked, this, [this] { _showLanguageDialog(); });
}

void SettingsScreen::_buildAccountSection(QVBoxLayout *list)
{
    _addSection(list, QStringLiteral("section_account"));
    connect(_addTile(list, QStringLiteral("account_info"), QStringLiteral("person_outline")),
        &SettingsTile::clicked, this, [this] { _showAccountInfo(); });
    connect(_addTile(list, QStringLiteral("change_password"), QStringLiteral("security")),
        &SettingsTile::clicked, this, [this] { _showChangePassword(); });
    connect(_addTile(list, QStringLiteral("clear_cache"), QStringLiteral("delete_outline")),
        &SettingsTile::clicked, this, [this] { _clearCache(); });
}

SettingsTile *SettingsScreen::_buildAboutSection(QVBoxLayout *list)
{
    _addSection(list, QStringLiteral("section_about"));
    auto *version = _addTile(list, QStringLiteral("version"), QStringLiteral("info_outline"));
    connect(version, &SettingsTile::clicked, this, [this] { _showVersionInfo(); });
    connect(_addTile(list, QStringLiteral("terms"), QStringLiteral("description")),
        &SettingsTile::clicked, this,
        [this] { _launchUrl(m_options.websiteUrl + QStringLiteral("/terms")); });
    connect(_addTile(list, QStringLiteral("privacy"), QStringLiteral("privacy_tip")),
        &SettingsTile::clicked, this,
        [this] { _launchUrl(m_options.websiteUrl + QStringLiteral("/privacy")); });
    // The constructor needs this tile to replace its looked-up subtitle with a fixed one.
    return version;
}

SettingsScreen::~SettingsScreen() = default;

QLabel *SettingsScreen::_addSection(QVBoxLayout *list, const QString &name)
{
    // The divider stands between sections, so the first one, added to an empty list, gets none.
    if (list->count() > 0) {
        list->addWidget(makeDivider());
    }
    auto *title = keyedLabel(name, QStringLiteral("titleSmall"));
    title->setContentsMargins(16, 16, 16, 8);
    list->addWidget(title);
    // Only the key is recorded here; the label stays empty until refresh looks the text up.
    m_texts.append({title, name});
    return title;
}

SettingsTile *SettingsScreen::_addTile(
    QVBoxLayout *section, const QString &name, const QString &icon)
{
    // One name yields all the others: "language" makes the object "languageTile" and the text keys
    // "language" and "language_desc". A new tile therefore needs both texts in the translations.
    auto *tile = new SettingsTile(name + QStringLiteral("Tile"));
    section->addWidget(tile);
    m_texts.append({tile->title, name});
    m_texts.append({tile->subtitle, name + QStringLiteral("_desc")});
    if (!icon.isEmpty()) {
        tile->leading->show();
        m_icons.append({tile->leading, icon});
    }
    return tile;
}

void SettingsScreen::refresh()
{
    const auto &texts = l10n();
    refreshAppBar(m_appBar, this, texts.t(QStringLiteral("appbar_settings")));
    for (const auto &[label, key] : std::as_const(m_texts)) {
        if (!key.isEmpty())
            label->setText(texts.t(key));
    }
    // Must follow the loop above, which has just written the general "_desc" texts into these two
    // subtitles; the current choice replaces them.
    m_themeTile->subtitle->setText(_themeModeLabel(m_provider.themeMode()));
    m_languageTile->subtitle->setText(_getLanguageName(m_provider.language()));
    const auto &colors = theme().colors;
    for (const auto &[label, icon] : std::as_const(m_icons)) {
        // Clearing the data is the one red action.
        const QColor color = icon == u"delete_outline" ? colors.error : colors.secondaryText;
        // The colour is part of the pixmap, so the icons are drawn anew at each refresh instead of
        // being recoloured. The arrow is a mere hint and smaller than the 24-pixel icons.
        label->setPixmap(
            MaterialIcons::pixmap(icon, color, icon == u"arrow_forward_ios" ? 16 : 24));
    }
}

void SettingsScreen::_loadSettings()
{
    auto &store = m_provider.preferences();
    // A key that was never saved falls back to its default: notifications start switched on, the
    // other two off.
    m_autoConnect = store.getBool(kAutoConnect).value_or(false);
    m_notifications = store.getBool(kNotifications).value_or(true);
    m_startOnBoot = store.getBool(kStartOnBoot).value_or(false);
    m_autoConnectSwitch->setChecked(m_autoConnect);
    m_notificationsSwitch->setChecked(m_notifications);
    m_startOnBootSwitch->setChecked(m_startOnBoot);
}

void SettingsScreen::_saveSetting(const QString &key, bool value)
{
    m_provider.preferences().setValue(key, value);
}

// Updates the field that belongs to the key, tells the interested party where there is one, and
// saves last. By then the box has already changed on screen.
void SettingsScreen::_onSwitch(const QString &key, bool on)
{
    if (key == kStartOnBoot) {
        // The desktop must take the change first; a refusal puts the switch back.
        if (m_options.applyStartOnBoot && !m_options.applyStartOnBoot(on)) {
            // m_startOnBoot still holds the last accepted value. If it was false and switching on
            // is refused, the box returns to off, and the early return keeps the refused value out
            // of the preferences. Without an applyStartOnBoot callback the change counts as
            // accepted.
            m_startOnBootSwitch->setChecked(m_startOnBoot);
            SnackBar::show(this, l10n().t(QStringLiteral("failed")));
            return;
        }
        m_startOnBoot = on;
    } else if (key == kNotifications) {
        m_notifications = on;
        if (m_options.notificationsChanged)
            m_options.notificationsChanged(on);
    } else {
        // The remaining key is kAutoConnect, the third one that _buildSwitchSections connects. A
        // further switch needs a branch of its own, or it would overwrite this field.
        m_autoConnect = on;
    }
    _saveSetting(key, on);
}

QString SettingsScreen::_themeModeLabel(ThemeMode mode) const
{
    switch (mode) {
    case ThemeMode::dark:
        return l10n().t(QStringLiteral("theme_dark"));
    case ThemeMode::light:
        return l10n().t(QStringLiteral("theme_light"));
    case ThemeMode::system:
        break;
    }
    // Reached through the `break` for the system mode. Without a default label, compilers can warn
    // when a new mode has no case.
    return l10n().t(QStringLiteral("theme_follow_system"));
}

QString SettingsScreen::_getLanguageName(const QString &code) const
{
    for (const auto &language : LoginScreen::languages()) {
        if (language.code == code)
            return l10n().t(QStringLiteral("language_") + code);
    }
    // A code that is not in the login screen's list has no name to look up, so English is shown.
    return l10n().t(QStringLiteral("language_en"));
}

QCoro::Task<void> SettingsScreen::_showThemeModeDialog()
{
    const Guard guard(this);
    const auto &texts = l10n();
    // Built before the wait: string literals inside a co_await expression trip the compiler.
    const QString system = QStringLiteral("system");
    const QString light = QStringLiteral("light");
    const QString dark = QStringLiteral("dark");
    const ThemeMode shown = m_provider.themeMode();
    // The mode is turned into the same strings the rows carry, because chooseOne marks the row
    // whose value equals `current`.
    const QString current = shown == ThemeMode::dark ? dark
        : shown == ThemeMode::light                  ? light
                                                     : system;
    QList<QPair<QString, QVariant>> rows = {
        {texts.t(QStringLiteral("theme_follow_system")), system},
        {texts.t(QStringLiteral("theme_light")), light},
        {texts.t(QStringLiteral("theme_dark")), dark},
    };
    const QString title = texts.t(QStringLiteral("theme_mode"));
    const QVariant chosen = co_await chooseOne(this, title, rows, current);
    // An invalid answer means that the dialog was closed without a choice, and the mode stays as
    // it is.
    if (!guard || !chosen.isValid())
        co_return;
    const QString mode = chosen.toString();
    // Only the provider is told; the tile's subtitle is read back from it in refresh.
    m_provider.setThemeMode(mode == u"dark" ? ThemeMode::dark
            : mode == u"light"              ? ThemeMode::light
                                            : ThemeMode::system);
}

QCoro::Task<void> SettingsScreen::_showLanguageDialog()
{
    const Guard guard(this);
    QList<QPair<QString, QVariant>> rows;
    // The name is what the row shows, and the code is the answer that setLanguage receives.
    for (const auto &language : LoginScreen::languages())
        rows.append({language.name, language.code});
    const QString title = l10n().t(QStringLiteral("language_select_title"));
    const QVariant chosen = co_await chooseOne(this, title, rows, m_provider.language());
    if (!guard || !chosen.isValid())
        co_return;
    m_provider.setLanguage(chosen.toString());
}

QString SettingsScreen::_formatDate(qint64 seconds, const QString &unlimited)
{
    // Zero stands for a plan without an end, not for the first day of 1970.
    if (seconds == 0)
        return unlimited;
    // The day is that of the local time zone: 1700000000 gives 2023-11-14 in UTC but 2023-11-15 at
    // UTC+8.
    return QDateTime::fromSecsSinceEpoch(seconds).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<void> SettingsScreen::_showAccountInfo()
{
    const auto &user = m_provider.user();
    // Without a loaded user there is nothing to show, and the click has no effect.
    if (!user)
        co_return;
    const auto &texts = l10n();
    const QString colon = texts.labelColon();
    // The lines are complete before the dialog opens, so the wait does not depend on `user`
    // staying as it is. A balance of 1234 reads as ¥12.34.
    const QStringList lines = {
        texts.t(QStringLiteral("email_label")) + colon + user->email,
        texts.t(QStringLiteral("nickname_label")) + colon + user->nickname,
        // The panel keeps the balance in cents, as every amount it sends.
        texts.t(QStringLiteral("balance_label")) + colon + u'¥'
            + QString::number(static_cast<double>(user->balance) / 100.0, 'f', 2),
        texts.t(QStringLiteral("plan_label_dialog")) + colon + user->planName,
        texts.t(QStringLiteral("expire_time_label")) + colon
            + _formatDate(user->expireTime, texts.t(QStringLiteral("unlimited"))),
    };
    const QString title = texts.t(QStringLiteral("account_info"));
    const QString message = lines.join(u'\n');
    // Nothing follows the wait, so this coroutine needs no guard.
    co_await Dialog::ask(this, title, message, okOnly(texts));
}

QCoro::Task<void> SettingsScreen::_showChangePassword()
{
    const auto &texts = l10n();
    const QString title = texts.t(QStringLiteral("change_password"));
    // The tile only shows this notice; no password is asked for or changed here.
    const QString message = texts.t(QStringLiteral("contact_customer_service"));
    co_await Dialog::ask(this, title, message, okOnly(texts));
}

QCoro::Task<void> SettingsScreen::_clearCache()
{
    const Guard guard(this);
    const auto &texts = l10n();
    const QString title = texts.t(QStringLiteral("clear_cache"));
    const QString message = texts.t(QStringLiteral("confirm_clear_cache"));
    const QList<DialogAction> actions = {
        {texts.t(QStringLiteral("cancel")), false, QStringLiteral("text"),
            QStringLiteral("cancelButton")},
        {texts.t(QStringLiteral("ok")), true, QStringLiteral("text"), QStringLiteral("okButton")},
    };
    const QVariant answer = co_await Dialog::ask(this, title, message, actions);
    // Anything but an explicit true counts as a refusal, including the empty answer of a dialog
    // that was closed.
    if (!guard || answer != QVariant(true))
        co_return;
    // Every entry goes, the obscured sign-in included; what is in memory stays until restart.
    // The sign-in may live in the desktop's keychain rather than in the preferences.
    for (const auto *key : {"auth_token", "auth_data"})
        m_provider.secureStorage().removeSecureData(QString::fromLatin1(key));
    // This takes the saved switches along too, so a later _loadSettings finds no values and uses
    // its defaults.
    m_provider.preferences().clear();
    SnackBar::show(this, l10n().t(QStringLiteral("cache_cleared")));
}

QCoro::Task<void> SettingsScreen::_showVersionInfo()
{
    const auto &texts = l10n();
    const QString title = texts.t(QStringLiteral("version"));
    // Three separately translated texts, one to a line.
    const QString message = texts.t(QStringLiteral("version_info")) + u'\n'
        + texts.t(QStringLiteral("build_info")) + u'\n' + texts.t(QStringLiteral("developer_info"));
    co_await Dialog::ask(this, title, message, okOnly(texts));
}

void SettingsScreen::_launchUrl(const QString &address)
{
    const QUrl url(address);
    // Tested from left to right, so the launcher is called only when it exists and the address
    // names a host. A bare "/terms" is a valid URL without a host and stops at the second test. A
    // launcher that returns false ends in the same message.
    const bool opened = url.isValid() && !url.host().isEmpty() && m_options.urlLauncher
        && m_options.urlLauncher(url);
    if (!opened)
        SnackBar::show(this, l10n().t(QStringLiteral("open_website_failed")));
}
