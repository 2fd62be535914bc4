#include "node_drawer.h"

#include "providers/app_provider.h"

NodeLatencyState::NodeLatencyState(QObject *parent)
    : QObject(parent)
{ }

QCoro::Task<void> NodeLatencyState::_testAllLatency(AppProvider &)
{
    co_return;
}

NodeDrawer::NodeDrawer(AppProvider &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_state(new NodeLatencyState(this))
{ }

NodeDrawer::NodeDrawer(AppProvider &app, NodeLatencyState &state, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_state(&state)
{ }

NodeDrawer::~NodeDrawer() = default;

void NodeDrawer::_buildNodeDrawer()
{ }

void NodeDrawer::_redraw()
{ }

QCoro::Task<void> NodeDrawer::_refresh()
{
    co_return;
}
