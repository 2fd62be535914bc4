#pragma once

#include "models/v2board_models.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class AppLocalizations;
class AppProvider;
class CircularProgress;
class NodeItemDelegate;
class NodeListModel;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
struct Theme;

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
    /// Latencies or the testing flag changed.
    void changed();
    /// One more node of the running test has its result.
    void progressChanged();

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
    /// The account has no plan and the user asked for the plans.
    void plansRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _buildNodeDrawer();
    /// The speed-test and refresh buttons above the list.
    QHBoxLayout *_buildButtons();
    QListView *_buildList();
    void _redraw();
    void _showProgress();
    void _choose(const QModelIndex &index);
    QCoro::Task<void> _refresh();
    /// The window's texts and theme; the state object's language and theme before the drawer
    /// is placed in a window.
    [[nodiscard]] const AppLocalizations &l10n() const;
    [[nodiscard]] const Theme &theme() const;

    AppProvider &m_app;
    QPointer<NodeLatencyState> m_state;
    mutable std::unique_ptr<AppLocalizations> m_fallbackL10n;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_noNodes = nullptr;
    QPushButton *m_viewPlans = nullptr;
    QPushButton *m_speedTest = nullptr;
    QLabel *m_speedTestIcon = nullptr;
    CircularProgress *m_spinner = nullptr;
    QLabel *m_speedTestLabel = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_refresh = nullptr;
    QListView *m_list = nullptr;
    NodeListModel *m_model = nullptr;
    NodeItemDelegate *m_delegate = nullptr;
};
