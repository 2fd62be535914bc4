#pragma once

#include "models/v2board_models.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AppProvider;
class CircularProgress;
class NodeItemDelegate;
class NodeListModel;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

/// The dashboard's own speed-test state: the last measured latency of each share link and
/// whether a test runs. It outlives every opening of the node drawer, so the dashboard keeps
/// one and hands it to each drawer it builds; a test keeps running while the drawer is closed
/// and is dropped silently when this object is gone before the end.
class NodeLatencyState : public QObject
{
    Q_OBJECT
public:
    explicit NodeLatencyState(QObject *parent = nullptr);

    [[nodiscard]] const QHash<QString, int> &nodeLatencies() const { return _nodeLatencies; }
    [[nodiscard]] bool isTestingLatency() const { return _testingLatency; }
    /// Nodes measured so far in the running test, and how many it measures.
    [[nodiscard]] int testedCount() const { return m_testedCount; }
    [[nodiscard]] int testTotal() const { return m_testTotal; }

    /// Measures every node of the list current now, strictly one after another, and applies the
    /// results all at once at the end. Does nothing while a test runs.
    QCoro::Task<void> _testAllLatency(AppProvider &app);

Q_SIGNALS:
    /// Latencies, the testing flag or the progress changed.
    void changed();

private:
    QHash<QString, int> _nodeLatencies;
    bool _testingLatency = false;
    int m_testedCount = 0;
    int m_testTotal = 0;
};

/// The node list of the dashboard's right-hand drawer: speed test and refresh buttons, then every
/// node with its flag, localized name and last latency, the selected one as a card. One model
/// and one delegate, so thousands of nodes stay cheap.
class NodeDrawer : public QWidget
{
    Q_OBJECT
public:
    /// Uses a speed-test state of its own, which lives as long as this drawer.
    explicit NodeDrawer(AppProvider &app, QWidget *parent = nullptr);
    /// Shows and drives `state`, which must outlive this drawer or be destroyed with it.
    NodeDrawer(AppProvider &app, NodeLatencyState &state, QWidget *parent = nullptr);
    ~NodeDrawer() override;

    [[nodiscard]] NodeLatencyState &latencyState() const { return *m_state; }

Q_SIGNALS:
    /// A node was chosen, or a refresh finished: the drawer should close.
    void closeRequested();

private:
    void _buildNodeDrawer();
    void _redraw();
    QCoro::Task<void> _refresh();

    AppProvider &m_app;
    QPointer<NodeLatencyState> m_state;
};
