#pragma once

#include "app_bar.h"
#include "models/v2board_models.h"
#include "ui/page.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <qcoro/qcorotask.h>

class AppProvider;
class CircularProgress;
class QLabel;
class QListWidget;
class QNetworkAccessManager;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

/// An announcement's text, rendered from Markdown or HTML. It loads nothing: pictures, style
/// sheets and links inside the text stay unfetched, and links are not followed.
class NoticeText : public QTextBrowser
{
    Q_OBJECT
public:
    explicit NoticeText(const QString &content, QWidget *parent = nullptr);
    /// Whether `content` is written as HTML rather than Markdown or plain text.
    [[nodiscard]] static bool looksLikeHtml(const QString &content);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

/// The announcements screen ("/announcements"): the panel's notices by title, each opening a
/// dialog with its optional picture and its text.
class AnnouncementsScreen : public Page
{
    Q_OBJECT
public:
    /// The picture's size cap, as for every other answer.
    static constexpr qint64 kMaxPictureBytes = qint64(4) << 20;

    explicit AnnouncementsScreen(AppProvider &provider, QWidget *parent = nullptr);
    ~AnnouncementsScreen() override;

    void refresh() override;

    /// Fetches a picture without any sign-in, within the size cap and the panel's deadlines;
    /// a null image on any failure.
    static QCoro::Task<QImage> fetchPicture(QNetworkAccessManager &network, QUrl url);

private:
    void _buildAppBar(QVBoxLayout *outer);
    QWidget *_buildLoadingView();
    QWidget *_buildErrorView();
    QWidget *_buildListView();
    QCoro::Task<void> _load();
    QCoro::Task<void> _showNotice(V2BoardNotice notice);
    void _showBody();

    AppProvider &m_provider;
    QNetworkAccessManager *m_network;
    bool m_loading = true;
    bool m_failed = false;
    QList<V2BoardNotice> m_notices;

    AppBarParts m_appBar{};
    QToolButton *m_refresh;
    QStackedLayout *m_stack;
    CircularProgress *m_spinner;
    QWidget *m_errorView;
    QLabel *m_errorText;
    QPushButton *m_retry;
    QLabel *m_empty;
    QListWidget *m_list;
};
