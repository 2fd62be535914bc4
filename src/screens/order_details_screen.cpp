/*
 * Shows one order as a page by wrapping an OrderDetailsView, which supplies the scrolling details
 * and the action buttons. The constructor decides once whether the route argument holds an order;
 * if not, the page stays a bare notice and refresh() goes no further than its text. Otherwise
 * refresh() drives _build(), which makes the content anew when the language or the theme has
 * changed since the last build.
 */
#include "order_details_screen.h"

#include "l10n/app_localizations.h"
#include "order_list_screen.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

OrderDetailsScreen::OrderDetailsScreen(
    AppProvider &provider, const QVariant &argument, ShopOptions options, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("orderDetailsScreen"));
    // The stored type must match exactly; a map or another kind of value leaves m_order empty.
    if (argument.metaType() == QMetaType::fromType<V2BoardOrder>())
        m_order = argument.value<V2BoardOrder>();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_order) {
        // Without an order there is no app bar, only the notice.
        m_noData = new QLabel;
        m_noData->setObjectName(QStringLiteral("noOrderData"));
        m_noData->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_noData, 1);
        return;
    }
    m_appBar = buildAppBar(this, QStringLiteral("orderDetails"));
    layout->addWidget(m_appBar.bar);
}

OrderDetailsScreen::~OrderDetailsScreen() = default;

void OrderDetailsScreen::refresh()
{
    const auto &texts = l10n();
    if (m_noData) {
        m_noData->setText(texts.t(QStringLiteral("no_order_data")));
        return;
    }
    refreshAppBar(m_appBar, this, texts.t(QStringLiteral("order_details")));
    if (texts.languageCode() != m_builtLanguage || &theme() != m_builtTheme)
        _build();
}

void OrderDetailsScreen::_build()
{
    m_builtLanguage = l10n().languageCode();
    m_builtTheme = &theme();
    // Deleting the content takes the old view, its details and its buttons along, since they are
    // its children; on the first build the pointer is null and nothing happens.
    delete m_content;
    m_content = new QWidget;
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    OrderDetailsView::Context context;
    context.provider = &m_provider;
    context.options = m_options;
    context.locale = l10n().locale();
    context.dark = isDark();
    context.iconColor = theme().colors.primary;
    context.navigator = navigator();
    // The view keeps this callback and may call it after a network answer, so it checks that the
    // page still exists.
    QPointer<OrderDetailsScreen> self(this);
    context.closeHost = [self] {
        if (!self)
            return;
        if (auto *nav = self->navigator(); nav && nav->canPop())
            nav->pop();
    };
    m_view = new OrderDetailsView(*m_order, OrderDetailsView::Host::Page, std::move(context));
    layout->addWidget(m_view->details(), 1);
    if (auto *buttons = m_view->buttons()) {
        // Pinned to the bottom edge, on the page's background.
        buttons->setAutoFillBackground(true);
        buttons->setBackgroundRole(QPalette::Window);
        layout->addWidget(buttons);
    }
    m_view->setParent(m_content);
    m_view->hide();
    static_cast<QVBoxLayout *>(this->layout())->addWidget(m_content, 1);
    if (auto *first = m_view->cancelButton(); first && isVisible())
        first->setFocus();
}
