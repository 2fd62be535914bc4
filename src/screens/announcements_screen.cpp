/*
 * Lists the notices fetched through AppProvider and opens a chosen one in a dialog. The
 * constructor, the refresh button and the retry button all start _load, which sets m_loading,
 * m_failed and m_notices; _showBody reads these three to pick the loading, error or list page. A
 * notice's text is put in its dialog at once, while its picture is fetched afterwards and added if
 * it arrives. The loading steps are coroutines that can resume after the screen or the dialog has
 * gone, so each checks for that before touching a widget.
 */
#include "announcements_screen.h"

#include "l10n/app_localizations.h"
#include "providers/app_provider.h"
#include "services/v2board_service.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/dialogs.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "utils/guard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcoronetworkreply.h>

namespace {
constexpr int kPictureWidth = 360;
} // namespace

NoticeText::NoticeText(const QString &content, QWidget *parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("noticeContent"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // QTextBrowser has separate parsers for the two formats, so the choice is made once for the
    // whole notice: with a single tag in it, Markdown marks are shown as plain characters.
    if (looksLikeHtml(content))
        setHtml(content);
    else
        setMarkdown(content);
}

bool NoticeText::looksLikeHtml(const QString &content)
{
    // A letter must follow "<" or "</", so "<br/>" and "</p>" count as tags while "5 < 6" and "<3"
    // do not. Being static, the expression is built only once.
    static const QRegularExpression kTag(
        QStringLiteral(R"(<(/?[a-zA-Z][a-zA-Z0-9]*)(\s[^>]*)?/?>)"));
    return kTag.match(content).hasMatch();
}

QVariant NoticeText::loadResource(int, const QUrl &)
{
    // Nothing named inside a notice is ever fetched, neither from the network nor from disk.
    return {};
}

// Every failure ends in a null image, so callers have one case to test. `url` is taken by value
// because a reference could dangle once the coroutine is suspended; `network` is a reference and
// must stay alive until the fetch begins.
QCoro::Task<QImage> AnnouncementsScreen::fetchPicture(QNetworkAccessManager &network, QUrl url)
{
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        co_return QImage();
    QNetworkRequest request(url);
    // No authorization header: the picture may live anywhere.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(V2BoardService::kMaxRedirects);
    request.setTransferTimeout(V2BoardService::kReceiveTimeoutMs);
    // The reply belongs to the manager and can be deleted with it during the wait; the QPointer
    // then turns null instead of dangling.
    QPointer<QNetworkReply> reply = network.get(request);
    // The transfer timeout starts over whenever data arrives, so a slow trickle could go on for
    // long. This timer limits the whole download, and its abort ends the wait with an error.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(V2BoardService::kTotalTimeoutMs);
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
            // `total` is -1 when the server gives no length, so the bytes received are tested too.
            // A declared size over the limit stops the download early.
            if (received > kMaxPictureBytes || total > kMaxPictureBytes)
                reply->abort();
        });
    co_await reply.data(); // also when the reply is deleted before it finishes
    if (!reply)
        co_return QImage();
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        co_return QImage();
    const QByteArray bytes = reply->readAll();
    // Tests what was really read, so the limit does not depend on a progress signal having come in
    // time.
    if (bytes.size() > kMaxPictureBytes)
        co_return QImage();
    co_return QImage::fromData(bytes);
}

AnnouncementsScreen::AnnouncementsScreen(AppProvider &provider, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("announcementsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _buildAppBar(outer);

    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    outer->addWidget(body, 1);

    // The order fixes the page numbers _showBody uses: 0 loading, 1 error, 2 list.
    m_stack->addWidget(_buildLoadingView());
    m_stack->addWidget(_buildErrorView());
    m_stack->addWidget(_buildListView());

    // Must come last: _load runs straight away up to its first wait and calls _showBody, which
    // needs the stack. The returned task can be dropped, as a QCoro coroutine carries on without
    // it.
    _load();
}

void AnnouncementsScreen::_buildAppBar(QVBoxLayout *outer)
{
    m_appBar = buildAppBar(this, {});
    // The desktop's stand-in for pulling the list down.
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIconSize(QSize(24, 24));
    connect(m_refresh, &QToolButton::clicked, this, [this] { _load(); });
    m_appBar.layout->addWidget(m_refresh);
    outer->addWidget(m_appBar.bar);
}

QWidget *AnnouncementsScreen::_buildLoadingView()
{
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    m_spinner = new CircularProgress;
    m_spinner->setObjectName(QStringLiteral("loadingSpinner"));
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    return loading;
}

QWidget *AnnouncementsScreen::_buildErrorView()
{
    m_errorView = new QWidget;
    auto *errorLayout = new QVBoxLayout(m_errorView);
    errorLayout->addStretch();
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText);
    errorLayout->addSpacing(8);
    m_retry = new QPushButton;
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setProperty("variant", QStringLiteral("filled"));
    connect(m_retry, &QPushButton::clicked, this, [this] { _load(); });
    errorLayout->addWidget(m_retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    return m_errorView;
}

QWidget *AnnouncementsScreen::_buildListView()
{
    auto *listView = new QWidget;
    auto *listLayout = new QVBoxLayout(listView);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // The empty text and the list share this page, and _showBody shows just one of them.
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 120, 0, 0);
    listLayout->addWidget(m_empty);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("noticeList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWordWrap(true);
    listLayout->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        // Rows are added in the order of m_notices, so a row is also an index into it. row() gives
        // -1 for an item no longer in the list.
        if (row >= 0 && row < m_notices.size())
            _showNotice(m_notices.at(row));
    });
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);
    return listView;
}

AnnouncementsScreen::~AnnouncementsScreen() = default;

// Sets whatever depends on language or theme, which the builders leave blank. It can run again at
// any time after construction; the rows are untouched, since their titles come from the notices.
void AnnouncementsScreen::refresh()
{
    const auto &texts = l10n();
    refreshAppBar(m_appBar, this, texts.t(QStringLiteral("announcements")));
    m_retry->setText(texts.t(QStringLiteral("retry")));
    m_refresh->setToolTip(texts.t(QStringLiteral("refresh")));
    m_empty->setText(texts.t(QStringLiteral("no_announcements")));
    m_errorText->setText(texts.t(QStringLiteral("error_load_failed")));
    const auto &colors = theme().colors;
    m_refresh->setIcon(MaterialIcons::icon(u"refresh", colors.appBarForeground));
}

void AnnouncementsScreen::_showBody()
{
    // Loading wins over failure and failure over the list, so notices kept from an earlier load
    // stay hidden behind either page.
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_failed) {
        m_stack->setCurrentIndex(1);
        return;
    }
    m_list->clear();
    for (const auto &notice : std::as_const(m_notices))
        m_list->addItem(notice.title);
    m_empty->setVisible(m_notices.isEmpty());
    m_list->setVisible(!m_notices.isEmpty());
    m_stack->setCurrentIndex(2);
}

QCoro::Task<void> AnnouncementsScreen::_load()
{
    // Taken before the wait, so that it can tell afterwards whether the screen still exists.
    const Guard guard(this);
    m_loading = true;
    m_failed = false;
    _showBody();
    // A failed fetch is told from an empty list, so the user can try again.
    const auto notices = co_await m_provider.fetchNoticeList();
    // Past this point members are used, which is only allowed while the screen is alive.
    if (!guard)
        co_return;
    // No value means the fetch failed; an empty list is a success and leads to the empty text. On
    // failure m_notices keeps its old contents.
    m_failed = !notices.has_value();
    if (notices)
        m_notices = *notices;
    m_loading = false;
    _showBody();
}

// The notice is taken by value: a reload during the picture's download may replace m_notices, and
// a reference into it would dangle.
QCoro::Task<void> AnnouncementsScreen::_showNotice(V2BoardNotice notice)
{
    const Guard guard(this);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // Tracks the label because the dialog can be closed, and the label deleted, while the picture
    // is still loading.
    QPointer<QLabel> picture;
    if (notice.imgUrl && !notice.imgUrl->isEmpty()) {
        picture = new QLabel;
        picture->setObjectName(QStringLiteral("noticePicture"));
        picture->setAlignment(Qt::AlignCenter);
        picture->hide(); // nothing is drawn until the picture has arrived
        layout->addWidget(picture);
    }
    auto *text = new NoticeText(notice.content);
    text->setMinimumHeight(120);
    layout->addWidget(text, 1);

    auto *dialog = new Dialog(this);
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    dialog->setTitle(notice.title);
    dialog->setContent(content);
    const QString close = l10n().t(QStringLiteral("close"));
    dialog->addAction({close, {}, QStringLiteral("text"), QStringLiteral("closeButton")});
    dialog->open();

    // The label exists only if imgUrl holds a non-empty value, so this test also covers reading it
    // below.
    if (!picture)
        co_return;
    const QImage image = co_await fetchPicture(*m_network, QUrl(*notice.imgUrl));
    // Stops if the screen has gone, the label has gone or the fetch gave nothing; in the last case
    // the label just stays hidden.
    if (!guard || !picture || image.isNull())
        co_return;
    const QPixmap pixmap = QPixmap::fromImage(image);
    // Wide pictures shrink in proportion and small ones are not enlarged: 720 by 400 becomes 360
    // by 200, while one 300 wide is kept as it is.
    picture->setPixmap(pixmap.width() > kPictureWidth
            ? pixmap.scaledToWidth(kPictureWidth, Qt::SmoothTransformation)
            : pixmap);
    picture->setContentsMargins(0, 0, 0, 12);
    picture->show();
}
