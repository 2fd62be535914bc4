/*
 * Shows the server nodes in a drawer, lets the user pick one, reload the list or measure every
 * node's latency. NodeLatencyState runs the measurement and holds its results, while NodeDrawer
 * draws them together with the provider's nodes and selection. Nearly all display goes through
 * _redraw(), which reads the current state afresh whenever the provider or the latency state
 * signals a change; the running count has a lighter path of its own. Choosing a node or reloading
 * successfully ends in closeRequested, which leaves the closing to whoever holds the drawer. Work
 * that waits on the provider checks afterwards that its object still exists.
 */
#include "node_drawer.h"

#include "l10n/app_localizations.h"
#include "providers/app_provider.h"
#include "screens/node_item_delegate.h"
#include "screens/node_list_model.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/divider.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

NodeLatencyState::NodeLatencyState(QObject *parent)
    : QObject(parent)
{ }

// Measures the nodes one after another, each wait finishing before the next begins. Listeners get
// changed at the start and at the end, and progressChanged after each node. An empty list passes
// straight through and leaves the results empty.
QCoro::Task<void> NodeLatencyState::_testAllLatency(AppProvider &app)
{
    // A second request during a run is dropped, so two runs cannot mix their counts.
    if (_testingLatency)
        co_return;
    // Both this object and the provider can be destroyed during a wait, so each is watched
    // separately: without this object nothing may be touched, without the provider there is just
    // nothing more to measure.
    const Guard guard(this);
    QPointer appGuard{&app};
    // The list of this moment: a refresh during the run does not change what is measured.
    const QList<V2BoardNode> nodes = app.nodes();
    // Flag and counts are set before the signal, because its handlers read them at once.
    _testingLatency = true;
    m_testedCount = 0;
    m_testTotal = int(nodes.size());
    Q_EMIT changed();

    QHash<QString, int> results;
    for (const V2BoardNode &node : nodes) {
        // Leaves the loop rather than the function, so that the code below still clears the
        // testing flag and publishes what was measured so far.
        if (!appGuard)
            break;
        const int latency = co_await app.getNodeLatency(node);
        if (!guard)
            co_return;
        // Results are keyed by address: two nodes with the same url share one entry and the later
        // measurement wins, though both add to the count.
        results.insert(node.url, latency);
        ++m_testedCount;
        Q_EMIT progressChanged();
    }
    // All at once, so the list does not jump about while the test runs.
    _nodeLatencies = results;
    // The flag drops before the last signal, as the redraw it causes decides from it whether the
    // button is enabled again. The results replaced the old ones as a whole, so nodes missing from
    // this run keep no stale latency.
    _testingLatency = false;
    m_testedCount = 0;
    m_testTotal = 0;
    Q_EMIT changed();
}

// Without a state from outside the drawer makes its own as a child, and the measurements go when
// the drawer goes.
NodeDrawer::NodeDrawer(AppProvider &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_state(new NodeLatencyState(this))
{
    _buildNodeDrawer();
}

// Here the state belongs to the caller, so results and a running test can outlast this drawer. The
// code tests m_state before using it, as the state may also go first.
NodeDrawer::NodeDrawer(AppProvider &app, NodeLatencyState &state, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_state(&state)
{
    _buildNodeDrawer();
}

NodeDrawer::~NodeDrawer() = default;

// Looks for a Navigator among the ancestors, then anywhere in the same window, which covers a
// drawer placed beside or above it. Failing both, it keeps texts of its own and rebuilds them when
// the provider's language differs; that invalidates a reference returned earlier.
const AppLocalizations &NodeDrawer::l10n() const
{
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto *nav = qobject_cast<const Navigator *>(w))
            return nav->l10n();
    }
    if (const auto *nav = window()->findChild<const Navigator *>())
        return nav->l10n();
    if (!m_fallbackL10n || m_fallbackL10n->languageCode() != m_app.language())
        m_fallbackL10n = std::make_unique<AppLocalizations>(m_app.language());
    return *m_fallbackL10n;
}

// Searches in the same order as l10n(), so that texts and colours come from the same Navigator.
const Theme &NodeDrawer::theme() const
{
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto *nav = qobject_cast<const Navigator *>(w))
            return nav->theme();
    }
    if (const auto *nav = window()->findChild<const Navigator *>())
        return nav->theme();
    return m_app.themeMode() == ThemeMode::dark ? AppTheme::dark(m_app.language())
                                                : AppTheme::light(m_app.language());
}

// The returned layout has no parent yet; adding it to the page's column gives its buttons their
// parent.
QHBoxLayout *NodeDrawer::_buildButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 12);
    buttons->setSpacing(8);

    // The icon, the spinner and the progress are children of the button, so the spinner can take
    // the icon's place and the count "12/80" can stand beside it.
    m_speedTest = new QPushButton;
    m_speedTest->setObjectName(QStringLiteral("speedTestButton"));
    m_speedTest->setProperty("variant", QStringLiteral("outlined"));
    auto *inside = new QHBoxLayout(m_speedTest);
    inside->setContentsMargins(14, 0, 14, 0);
    inside->setSpacing(6);
    m_speedTestIcon = new QLabel;
    m_spinner = new CircularProgress(18, 2.5);
    m_spinner->setObjectName(QStringLiteral("speedTestSpinner"));
    m_spinner->hide();
    m_progress = new QLabel;
    m_progress->setObjectName(QStringLiteral("speedTestProgress"));
    m_progress->hide();
    m_speedTestLabel = new QLabel;
    for (QWidget *part :
        {static_cast<QWidget *>(m_speedTestIcon), static_cast<QWidget *>(m_spinner),
            static_cast<QWidget *>(m_progress), static_cast<QWidget *>(m_speedTestLabel)}) {
        // Clicks must fall through to the button underneath, or pressing the icon or the label
        // would do nothing.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(part);
    }
    inside->addStretch();
    buttons->addWidget(m_speedTest);
    buttons->addStretch();

    m_refresh = new QPushButton;
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setProperty("variant", QStringLiteral("outlined"));
    buttons->addWidget(m_refresh);
    return buttons;
}

QListView *NodeDrawer::_buildList()
{
    m_model = new NodeListModel(this);
    m_delegate = new NodeItemDelegate(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("nodeList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view measures one row and applies that size to all, which keeps long lists quick but
    // requires the delegate to give every row the same height.
    m_list->setUniformItemSizes(true);
    // The chosen node comes from the provider through the model, not from Qt's selection. The
    // view's current index serves the keyboard alone.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    // Lets eventFilter() see key presses before the list handles them.
    m_list->installEventFilter(this);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return m_list;
}

// The empty page is added first and the list page second; _redraw() switches between them by these
// indexes, 0 and 1. All widgets, the model and the delegate must exist before the closing
// _redraw(), which uses them without checks.
void NodeDrawer::_buildNodeDrawer()
{
    setObjectName(QStringLiteral("nodeDrawer"));
    m_stack = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);

    // No nodes: said in the middle, and without a plan, the way to one.
    auto *emptyPage = new QWidget;
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    emptyColumn->setSpacing(12);
    m_noNodes = new QLabel;
    m_noNodes->setObjectName(QStringLiteral("noNodesText"));
    m_noNodes->setAlignment(Qt::AlignCenter);
    m_noNodes->setWordWrap(true);
    m_viewPlans = new QPushButton;
    m_viewPlans->setObjectName(QStringLiteral("drawerViewPlansButton"));
    m_viewPlans->setAutoDefault(false);
    m_viewPlans->setCursor(Qt::PointingHandCursor);
    connect(m_viewPlans, &QPushButton::clicked, this, &NodeDrawer::plansRequested);
    emptyColumn->addStretch();
    emptyColumn->addWidget(m_noNodes);
    emptyColumn->addWidget(m_viewPlans, 0, Qt::AlignHCenter);
    emptyColumn->addStretch();
    m_stack->addWidget(emptyPage);

    auto *listPage = new QWidget;
    auto *column = new QVBoxLayout(listPage);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    column->addLayout(_buildButtons());

    column->addWidget(makeDivider());

    column->addWidget(_buildList(), 1);
    m_stack->addWidget(listPage);

    connect(m_list, &QListView::clicked, this, &NodeDrawer::_choose);
    connect(m_speedTest, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->_testAllLatency(m_app);
    });
    connect(m_refresh, &QPushButton::clicked, this, [this] { _refresh(); });
    connect(&m_app, &AppProvider::changed, this, &NodeDrawer::_redraw);
    if (m_state) {
        connect(m_state.data(), &NodeLatencyState::changed, this, &NodeDrawer::_redraw);
        connect(
            m_state.data(), &NodeLatencyState::progressChanged, this, &NodeDrawer::_showProgress);
    }
    _redraw();
}

void NodeDrawer::_redraw()
{
    const AppLocalizations &texts = l10n();
    const Theme &look = theme();
    const NodeListColors colors = NodeListColors::forTheme(look);

    const auto &user = m_app.user();
    // Needs a signed-in user: with no user the plain "no_nodes" text appears and the button to the
    // plans stays hidden.
    const bool noPlan = user && !user->hasPlan();
    m_noNodes->setText(
        texts.t(noPlan ? QStringLiteral("no_plan_hint") : QStringLiteral("no_nodes")));
    m_viewPlans->setText(texts.t(QStringLiteral("view_plans")));
    m_viewPlans->setVisible(noPlan);
    const bool testing = m_state && m_state->isTestingLatency();
    m_speedTestLabel->setText(texts.t(QStringLiteral("speed_test")));
    // The button has no text of its own, just child labels, so a screen reader needs the name set
    // here.
    m_speedTest->setAccessibleName(m_speedTestLabel->text());
    m_speedTest->setEnabled(!testing);
    const QColor content = testing ? look.colors.disabledContent : look.colors.primary;
    const QString labelStyle
        = QStringLiteral("background: transparent; color: %1;").arg(content.name(QColor::HexArgb));
    // Style sheets are costly to apply: only when they change.
    const auto restyle = [](QLabel *label, const QString &style) {
        if (label->styleSheet() != style)
            label->setStyleSheet(style);
    };
    restyle(m_speedTestLabel, labelStyle);
    // The count is information, not a disabled control: it keeps the text colour.
    restyle(m_progress,
        QStringLiteral("background: transparent; color: %1;")
            .arg(look.colors.text.name(QColor::HexArgb)));
    m_speedTestIcon->setPixmap(MaterialIcons::pixmap(u"speed", content, 18));
    m_speedTestIcon->setVisible(!testing);
    m_spinner->setColor(look.colors.primary);
    m_spinner->setVisible(testing);
    _showProgress();
    m_refresh->setText(texts.t(QStringLiteral("refresh")));
    m_refresh->setIcon(MaterialIcons::icon(u"refresh", look.colors.primary, 18));

    m_delegate->setColors(colors);
    m_delegate->setTimeoutText(texts.t(QStringLiteral("timeout")));
    m_model->setLocale(texts.locale());
    const auto &selected = m_app.selectedNode();
    static const QHash<QString, int> kNone;
    // The keyboard stays on its node when a speed test or a refresh reorders the list.
    const QModelIndex current = m_list->currentIndex();
    // The url is remembered instead of the row, because the update below can move the node to
    // another row. If the node is gone, no row is found and the current index is left as the
    // update left it.
    const QString currentUrl
        = current.isValid() ? current.data(NodeListModel::UrlRole).toString() : QString();
    m_model->update(m_app.nodes(), m_state ? m_state->nodeLatencies() : kNone,
        selected ? selected->url : QString());
    if (!currentUrl.isEmpty()) {
        if (const int row = m_model->rowOfUrl(currentUrl); row >= 0)
            m_list->setCurrentIndex(m_model->index(row));
    }
    m_stack->setCurrentIndex(m_app.nodes().isEmpty() ? 0 : 1);
    m_list->viewport()->update();
    update();
}

// Runs for every node measured, so it touches just the count and the button's width and spares the
// list a rebuild.
void NodeDrawer::_showProgress()
{
    const bool testing = m_state && m_state->isTestingLatency();
    // A long run with dead nodes would look frozen without a count.
    m_progress->setVisible(testing);
    if (testing) {
        m_progress->setText(
            QStringLiteral("%1/%2").arg(m_state->testedCount()).arg(m_state->testTotal()));
    }
    // A push button sizes itself from its own text and icon, not from a layout inside it. Its
    // width is therefore taken from that layout each time, growing for the count and shrinking
    // once the count is hidden.
    m_speedTest->setMinimumWidth(m_speedTest->layout()->sizeHint().width());
}

void NodeDrawer::_choose(const QModelIndex &index)
{
    // Enter on a list without a current row arrives here with an invalid index.
    if (!index.isValid())
        return;
    // A copy: the selection notifies, which may rebuild the model under the reference.
    const V2BoardNode node = m_model->nodeAt(index.row());
    // Selecting can set off handlers that destroy this drawer, so the signal is sent only if it is
    // still there.
    const Guard guard(this);
    m_app.selectNode(node);
    if (guard)
        Q_EMIT closeRequested();
}

// The disabled button keeps a second reload from starting during the wait. It is enabled again on
// success and on failure alike, since a drawer that is merely hidden may be shown again.
QCoro::Task<void> NodeDrawer::_refresh()
{
    const Guard guard(this);
    m_refresh->setEnabled(false);
    const bool ok = co_await m_app.refreshNodes();
    if (!guard)
        co_return;
    m_refresh->setEnabled(true);
    if (ok) {
        Q_EMIT closeRequested();
        co_return;
    }
    // The drawer stays open with the list it had, and says why nothing changed.
    SnackBar::show(this, l10n().t(QStringLiteral("refresh_failed")));
}

bool NodeDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            _choose(m_list->currentIndex());
            // Reporting the key as handled keeps the list from acting on it a second time.
            return true;
        default:
            // Escape and the rest go on as usual: the drawer around closes on Escape.
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Fills the whole drawer with the surface colour, which shows through the list's transparent
// background.
void NodeDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme().colors.surface);
}

void NodeDrawer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The redraw comes first: the row asked for below must belong to the current list, and the
    // parents that l10n() and theme() search may have been set only after construction.
    _redraw();
    // Start the keyboard at the selected node and bring it into view.
    const int selected = m_model->firstSelectedRow();
    // Row 0 is a valid answer and a negative one means no selected row; the keyboard then starts
    // at the first node, or nowhere in an empty list.
    if (selected >= 0) {
        m_list->setCurrentIndex(m_model->index(selected));
        m_list->scrollTo(m_model->index(selected), QAbstractItemView::PositionAtCenter);
    } else if (m_model->rowCount() > 0) {
        m_list->setCurrentIndex(m_model->index(0));
    }
}
