#include "node_drawer_warm_up.h"

#include "screens/country_flags.h"

#include <QImage>
#include <QPainter>
#include <QSet>

namespace {

// Names looked up per step: a few milliseconds of work at most.
constexpr qsizetype kScanChunk = 500;
// The list opens at its top: its first names are the ones drawn at once.
constexpr qsizetype kLeadingNames = 24;
// A list naming hundreds of places still needs only the flags a user scrolls to first.
constexpr qsizetype kMaxFlags = 80;

bool sameList(const QList<V2BoardNode> &a, const QList<V2BoardNode> &b)
{
    if (a.size() != b.size())
        return false;
    if (a.isSharedWith(b) || a.isEmpty())
        return true;
    return a.constFirst().url == b.constFirst().url && a.constLast().url == b.constLast().url;
}

} // namespace

NodeDrawerWarmUp::NodeDrawerWarmUp(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &NodeDrawerWarmUp::_step);
}

void NodeDrawerWarmUp::schedule(
    const QList<V2BoardNode> &nodes, qreal devicePixelRatio, const QFont &font)
{
    if (sameList(nodes, m_nodes) && qFuzzyCompare(devicePixelRatio, m_ratio) && font == m_font
        && (m_done || m_timer.isActive()))
        return;
    m_nodes = nodes;
    m_ratio = devicePixelRatio;
    m_font = font;
    m_scanned = 0;
    m_codes.clear();
    m_sampleNames.clear();
    m_flagsDrawn = 0;
    m_textDrawn = false;
    m_done = false;
    for (qsizetype i = 0; i < qMin(kLeadingNames, m_nodes.size()); ++i)
        m_sampleNames.append(m_nodes.at(i).name);
    m_timer.start();
}

void NodeDrawerWarmUp::_step()
{
    if (m_scanned < m_nodes.size()) {
        QSet<QString> seen(m_codes.cbegin(), m_codes.cend());
        const qsizetype end = qMin(m_nodes.size(), m_scanned + kScanChunk);
        for (; m_scanned < end; ++m_scanned) {
            const QString &name = m_nodes.at(m_scanned).name;
            const QString code = countryCodeFromName(name);
            if (seen.contains(code) || m_codes.size() >= kMaxFlags)
                continue;
            seen.insert(code);
            m_codes.append(code);
            m_sampleNames.append(name);
        }
    } else if (m_flagsDrawn < m_codes.size()) {
        (void)flagPixmapForCode(m_codes.at(m_flagsDrawn++), kFlagSize, m_ratio);
    } else if (!m_textDrawn) {
        // Drawing the names once makes the font machinery load every fallback they need.
        QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(m_ratio);
        QPainter painter(&scratch);
        painter.setFont(m_font);
        for (const QString &name : std::as_const(m_sampleNames))
            painter.drawText(QPointF(0, 6), name);
        m_textDrawn = true;
    }

    if (m_scanned < m_nodes.size() || m_flagsDrawn < m_codes.size() || !m_textDrawn) {
        m_timer.start();
        return;
    }
    m_done = true;
    m_sampleNames.clear();
    Q_EMIT finished();
}
