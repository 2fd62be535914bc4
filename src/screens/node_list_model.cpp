/*
 * Presents the nodes as sorted rows that refer to them by position, so sorting leaves the node
 * list itself untouched. update() takes the cheapest way that fits: nothing, a signal for the rows
 * whose selection flipped, or a full reset with a new sort. Localized names and country codes are
 * filled in by describe() when data() first asks for them, and setLocale() discards them.
 */
#include "node_list_model.h"

#include "l10n/plan_translations.h"
#include "screens/country_flags.h"

#include <algorithm>

NodeListModel::NodeListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void NodeListModel::update(const QList<V2BoardNode> &nodes, const QHash<QString, int> &latencies,
    const QString &selectedUrl)
{
    // The state object hands out the same list until it loads a new one: then only the
    // selection can have changed, and redrawing the rows whose mark flips is enough.
    if (!m_rows.isEmpty() && nodes.isSharedWith(m_nodes) && latencies == m_latencies) {
        if (selectedUrl == m_selectedUrl)
            return;
        m_selectedUrl = selectedUrl;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            Row &row = m_rows[i];
            const bool selected = m_nodes.at(row.node).url == selectedUrl;
            if (selected != row.selected) {
                row.selected = selected;
                const QModelIndex changed = index(int(i));
                Q_EMIT dataChanged(changed, changed, {SelectedRole, Qt::FontRole});
            }
        }
        return;
    }

    beginResetModel();
    // After a speed test the list is the same: keep its sort names.
    const bool sameNodes = nodes.isSharedWith(m_nodes) && m_sortNames.size() == nodes.size();
    // Must follow the sharing check above: once assigned, the two lists share their data and the
    // check would hold for a new list too.
    m_nodes = nodes;
    m_latencies = latencies;
    m_selectedUrl = selectedUrl;
    m_rows.clear();
    m_rows.reserve(nodes.size());
    if (!sameNodes) {
        m_sortNames.clear();
        m_sortNames.reserve(nodes.size());
        // Indexed by node position, not by row, so these names stay valid however the rows are
        // sorted.
        for (const V2BoardNode &node : nodes)
            m_sortNames.append(node.name.toLower());
    }
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const V2BoardNode &node = nodes.at(i);
        Row row;
        row.node = int(i);
        row.latency = latencies.value(node.url, kUnmeasuredLatency);
        // Matching goes by url, so nodes with the same url are all marked selected and share one
        // latency.
        row.selected = node.url == selectedUrl;
        m_rows.append(row);
    }
    // Lower-cased names compare code unit by code unit; with any latency known, the latency
    // comes first and the name breaks ties.
    const bool byLatency = !latencies.isEmpty();
    // With "b" at 80 ms and "a" at 120 ms, "b" comes first; with no latencies at all, "a" does.
    // Rows equal in both keep the order of the node list.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row &a, const Row &b) {
        if (byLatency && a.latency != b.latency)
            return a.latency < b.latency;
        return m_sortNames.at(a.node) < m_sortNames.at(b.node);
    });
    endResetModel();
}

void NodeListModel::setLocale(const QLocale &locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    // Only drops the cached texts; each row is localized anew when it is next asked for.
    for (const Row &row : std::as_const(m_rows))
        row.described = false;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {Qt::DisplayRole});
}

int NodeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// `row` counts in sorted order and must be in range. The reference points into m_nodes, so it
// should not be kept across an update().
const V2BoardNode &NodeListModel::nodeAt(int row) const
{
    return m_nodes.at(m_rows.at(row).node);
}

int NodeListModel::rowOfUrl(const QString &url) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_nodes.at(m_rows.at(row).node).url == url)
            return int(row);
    }
    return -1;
}

// Several rows can be selected when urls repeat; this gives the topmost, or -1 when the selected
// url is not in the list.
int NodeListModel::firstSelectedRow() const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).selected)
            return int(row);
    }
    return -1;
}

// Runs from the const data(), filling the row's cache on first use, so rows that are never shown
// cost no localization.
void NodeListModel::describe(const Row &row) const
{
    if (row.described)
        return;
    const QString &name = m_nodes.at(row.node).name;
    row.displayName = PlanLocalizer::localizeNode(m_locale, name);
    row.countryCode = countryCodeFromName(name);
    row.described = true;
}

QVariant NodeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        describe(row);
        return row.displayName;
    case CountryCodeRole:
        describe(row);
        return row.countryCode;
    case NodeRole:
        return QVariant::fromValue(m_nodes.at(row.node));
    case UrlRole:
        return m_nodes.at(row.node).url;
    case LatencyRole:
        // The marker for unmeasured nodes stays inside the model; outside, an invalid value says
        // there is no latency.
        return row.latency == kUnmeasuredLatency ? QVariant() : QVariant(row.latency);
    case SelectedRole:
        return row.selected;
    default:
        return {};
    }
}
