#pragma once

#include "models/v2board_models.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

/// Readies, while the dashboard idles, what the first frame of the node drawer would otherwise
/// load on the spot: the flag pictures of the countries in the list and the fonts its names
/// need (a name in Thai or Chinese pulls a fallback font from disk). Every step is one short
/// event of its own, so the window stays responsive while this runs.
class NodeDrawerWarmUp : public QObject
{
    Q_OBJECT
public:
    explicit NodeDrawerWarmUp(QObject *parent = nullptr);

    /// Starts over for `nodes` (the previous run, if any, is dropped) at `devicePixelRatio`,
    /// with the font the list draws its names in. A list already readied is not run again.
    void schedule(const QList<V2BoardNode> &nodes, qreal devicePixelRatio, const QFont &font);

    /// True once the last scheduled list has been readied completely.
    [[nodiscard]] bool isDone() const { return m_done; }

Q_SIGNALS:
    void finished();

private:
    void _step();

    QList<V2BoardNode> m_nodes;
    qreal m_ratio = 1.0;
    QFont m_font;
    qsizetype m_scanned = 0; // nodes whose country was looked up so far
    QStringList m_codes; // distinct codes, in order of first appearance
    QStringList m_sampleNames; // one name per code, and the first names of the list
    qsizetype m_flagsDrawn = 0;
    bool m_textDrawn = false;
    bool m_done = true;
    QTimer m_timer;
};
