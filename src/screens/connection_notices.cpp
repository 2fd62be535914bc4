/*
 * Turns the core's status changes into desktop notices. Each status goes through the tracker,
 * which remembers whether a connection was up and whether the user is ending it. The preference
 * and the texts matter only once the tracker reports an event.
 */
#include "connection_notices.h"

#include "l10n/app_localizations.h"
#include "l10n/plan_translations.h"
#include "platform/notifier.h"
#include "providers/app_provider.h"
#include "utils/preferences_store.h"

std::optional<ConnectionEvent> ConnectionEventTracker::feed(XrayStatus status)
{
    switch (status) {
    case XrayStatus::connected:
        if (m_up)
            return std::nullopt;
        m_up = true;
        m_userEnding = false;
        return ConnectionEvent::Connected;
    case XrayStatus::disconnecting:
        // Copies m_up so that cancelling an attempt stays silent: connecting, disconnecting,
        // disconnected gives no event, while connected, disconnecting, disconnected gives
        // EndedByUser.
        m_userEnding = m_up;
        return std::nullopt;
    case XrayStatus::connecting:
        return std::nullopt;
    case XrayStatus::disconnected:
    case XrayStatus::error:
        break;
    }
    // Both flags are cleared whatever the outcome, so an error followed by disconnected is
    // reported once.
    const bool wasUp = std::exchange(m_up, false);
    const bool byUser = std::exchange(m_userEnding, false);
    if (!wasUp)
        return std::nullopt;
    return byUser ? ConnectionEvent::EndedByUser : ConnectionEvent::Dropped;
}

ConnectionNotices::ConnectionNotices(
    AppProvider &provider, PreferencesStore &store, Notifier &notifier, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
    , m_store(store)
    , m_notifier(notifier)
{
    // The engine may already be up (a core left by an earlier run): no notice for that.
    (void)m_tracker.feed(provider.coreStatus());
    connect(&provider, &AppProvider::coreStatusChanged, this, &ConnectionNotices::onStatusChanged);
}

void ConnectionNotices::onStatusChanged(XrayStatus status)
{
    // Fed before the preference is read, so the tracker stays in step while notices are off.
    const auto event = m_tracker.feed(status);
    if (!event || !m_store.getBool(QString::fromLatin1(kPreferenceKey)).value_or(true))
        return;
    const AppLocalizations texts(m_provider.language());
    switch (*event) {
    case ConnectionEvent::Connected: {
        const auto &node = m_provider.selectedNode();
        // With no node selected the notice still goes out, with an empty body.
        const QString name
            = node ? PlanLocalizer::localizeNode(texts.locale(), node->name) : QString();
        m_notifier.notify(texts.t(QStringLiteral("notice_connected")), name);
        break;
    }
    case ConnectionEvent::EndedByUser:
        m_notifier.notify(texts.t(QStringLiteral("notice_disconnected")),
            texts.t(QStringLiteral("notice_disconnected_desc")));
        break;
    case ConnectionEvent::Dropped:
        m_notifier.notify(texts.t(QStringLiteral("notice_dropped")),
            texts.t(QStringLiteral("notice_dropped_desc")));
        break;
    }
}
