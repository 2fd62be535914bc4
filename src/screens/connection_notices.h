#pragma once

#include "services/windows_xray_service.h"

#include <QObject>
#include <QPointer>

#include <optional>

class AppProvider;
class Notifier;
class PreferencesStore;

enum class ConnectionEvent { Connected, EndedByUser, Dropped };

/// Reads the engine's status changes as the three moments the user hears about: a connection
/// is made, the user ends it (it passes through "disconnecting"), or it ends on its own (a
/// core that died, a port that stopped answering, a switch that failed).
class ConnectionEventTracker
{
public:
    [[nodiscard]] std::optional<ConnectionEvent> feed(XrayStatus status);

private:
    bool m_up = false;
    bool m_userEnding = false;
};

/// Tells the desktop about those moments while the "notifications" preference is on (it is
/// on when never stored), in the state object's language.
class ConnectionNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kPreferenceKey = "notifications";

    /// Everything passed must outlive this object.
    /// It hears the core's status from the state object.
    ConnectionNotices(AppProvider &provider, PreferencesStore &store, Notifier &notifier,
        QObject *parent = nullptr);

private:
    void onStatusChanged(XrayStatus status);

    AppProvider &m_provider;
    PreferencesStore &m_store;
    Notifier &m_notifier;
    ConnectionEventTracker m_tracker;
};
