#pragma once

#include "models/v2board_models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

/// The nodes of the drawer in display order, with each row's selection and last latency. Names
/// are localized and countries detected only for rows that are drawn, so a list of thousands
/// costs one sort when it changes.
class NodeListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        NodeRole = Qt::UserRole + 1, // V2BoardNode
        UrlRole, // QString
        LatencyRole, // int, invalid when the node has no value
        SelectedRole, // bool
        CountryCodeRole, // QString, empty when none
    };

    /// The sort value of a node without a latency: after every measured node, time-outs included.
    static constexpr int kUnmeasuredLatency = 1 << 30;

    explicit NodeListModel(QObject *parent = nullptr);

    /// Shows `nodes` with `latencies` (share link to milliseconds) and marks every row whose share
    /// link equals `selectedUrl`. A change of the selection alone leaves the order and rows in
    /// place; anything else sorts again.
    void update(const QList<V2BoardNode> &nodes, const QHash<QString, int> &latencies,
        const QString &selectedUrl);
    /// Node names are shown in this locale's words.
    void setLocale(const QLocale &locale);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] const V2BoardNode &nodeAt(int row) const;
    /// The first selected row, or -1.
    [[nodiscard]] int firstSelectedRow() const;
    /// The first row showing the node with share link `url`, -1 when none does.
    [[nodiscard]] int rowOfUrl(const QString &url) const;

private:
    struct Row
    {
        int node = 0; // index into m_nodes
        int latency = kUnmeasuredLatency;
        bool selected = false;
        // Filled when the row is first drawn.
        mutable bool described = false;
        mutable QString displayName;
        mutable QString countryCode;
    };
    void describe(const Row &row) const;

    QList<V2BoardNode> m_nodes;
    QHash<QString, int> m_latencies;
    QString m_selectedUrl;
    QList<QString> m_sortNames; // lower-cased names, by index into m_nodes
    QList<Row> m_rows;
    QLocale m_locale;
};
