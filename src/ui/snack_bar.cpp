#include "snack_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QQueue>
#include <QTimer>

namespace {

constexpr int kMaxWidth = 560;
constexpr int kMargin = 16;

class SnackBarHost : public QObject
{
public:
    explicit SnackBarHost(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("snackBarHost"));
        m_bar = new QFrame(window);
        m_bar->setObjectName(QStringLiteral("snackBar"));
        // The inverse surface of Material: dark bar, light text, on both themes.
        m_bar->setStyleSheet(QStringLiteral("QFrame#snackBar { background: #323232; border-radius: "
                                            "4px; } QLabel { color: #F2F2F2; }"));
        m_label = new QLabel(m_bar);
        m_label->setObjectName(QStringLiteral("snackBarText"));
        m_label->setProperty("textStyle", QStringLiteral("bodyMedium"));
        m_label->setWordWrap(true);
        auto *layout = new QHBoxLayout(m_bar);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->addWidget(m_label);
        m_bar->hide();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
        window->installEventFilter(this);
    }

    static SnackBarHost *of(QWidget *anchor, bool create)
    {
        QWidget *window = anchor->window();
        // Only this file makes objects of that name.
        auto *host = static_cast<SnackBarHost *>(window->findChild<QObject *>(
            QStringLiteral("snackBarHost"), Qt::FindDirectChildrenOnly));
        if (!host && create)
            host = new SnackBarHost(window);
        return host;
    }

    void enqueue(const QString &text, std::chrono::milliseconds duration)
    {
        m_queue.enqueue({text, duration});
        if (!m_bar->isVisible())
            showNext();
    }

    void hideCurrent()
    {
        m_timer.stop();
        m_bar->hide();
        m_label->clear();
        // The next one appears after the current one has gone, as separate bars do.
        QTimer::singleShot(0, this, [this] {
            if (!m_bar->isVisible())
                showNext();
        });
    }

    void clear()
    {
        m_queue.clear();
        m_timer.stop();
        m_bar->hide();
        m_label->clear();
    }

    [[nodiscard]] QString currentText() const
    {
        return m_bar->isVisible() ? m_label->text() : QString();
    }
    [[nodiscard]] int pending() const { return int(m_queue.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize && m_bar->isVisible())
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    struct Entry
    {
        QString text;
        std::chrono::milliseconds duration;
    };

    void showNext()
    {
        if (m_queue.isEmpty())
            return;
        const Entry entry = m_queue.dequeue();
        m_label->setText(entry.text);
        m_bar->show();
        place();
        m_bar->raise();
        m_timer.start(entry.duration);
    }

    void place()
    {
        const int w = qMin(kMaxWidth, m_window->width() - 2 * kMargin);
        const int h
            = m_bar->heightForWidth(w) > 0 ? m_bar->heightForWidth(w) : m_bar->sizeHint().height();
        m_bar->setGeometry((m_window->width() - w) / 2, m_window->height() - h - kMargin, w, h);
    }

    QWidget *m_window;
    QFrame *m_bar;
    QLabel *m_label;
    QTimer m_timer;
    QQueue<Entry> m_queue;
};

} // namespace

namespace SnackBar {

void show(QWidget *anchor, const QString &text, std::chrono::milliseconds duration)
{
    SnackBarHost::of(anchor, true)->enqueue(text, duration);
}

QString currentText(QWidget *anchor)
{
    const auto *host = SnackBarHost::of(anchor, false);
    return host ? host->currentText() : QString();
}

int pendingCount(QWidget *anchor)
{
    const auto *host = SnackBarHost::of(anchor, false);
    return host ? host->pending() : 0;
}

void hideCurrent(QWidget *anchor)
{
    if (auto *host = SnackBarHost::of(anchor, false))
        host->hideCurrent();
}

void clear(QWidget *anchor)
{
    if (auto *host = SnackBarHost::of(anchor, false))
        host->clear();
}

} // namespace SnackBar
