#include "cli/cli_nodes.h"

#include "cli/cli_app.h"
#include "cli/cli_format.h"
#include "l10n/plan_translations.h"
#include "providers/app_provider.h"
#include "services/windows_xray_service.h"
#include "utils/owner_only_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CliNodes {

QString endpoint(const V2BoardNode &node)
{
    return node.server.isEmpty() ? QStringLiteral("-")
                                 : node.server + u':' + QString::number(node.port);
}

QString name(const CliApp &cli, const V2BoardNode &node)
{
    return CliFormat::printable(PlanLocalizer::localizeNode(cli.texts().locale(), node.name));
}

OrderedJson summary(const CliApp &cli, const V2BoardNode &node, std::optional<qsizetype> index)
{
    OrderedJson json = OrderedJson::object();
    // A list passes the index it has: looking it up for every node would be quadratic.
    const auto at = index ? *index : cli.provider().nodes().indexOf(node);
    json["index"] = at >= 0 ? OrderedJson(at + 1) : OrderedJson();
    json["name"] = CliText::utf8(node.name);
    json["display_name"]
        = CliText::utf8(PlanLocalizer::localizeNode(cli.texts().locale(), node.name));
    json["protocol"] = CliText::utf8(node.protocol);
    json["server"] = CliText::utf8(node.server);
    json["port"] = node.port;
    return json;
}

QString latencyText(const CliApp &cli, std::optional<int> ms)
{
    if (!ms)
        return QStringLiteral("-");
    if (*ms >= WindowsXrayService::kLatencyUnreachable)
        return cli.t("timeout");
    return QString::number(*ms) + QStringLiteral(" ms");
}

std::optional<V2BoardNode> resolve(CliApp &cli, const QString &choice)
{
    const auto &all = cli.provider().nodes();
    bool isNumber = false;
    const auto index = choice.toLongLong(&isNumber);
    if (isNumber && index >= 1 && index <= all.size())
        return all.at(index - 1);
    QList<V2BoardNode> exact;
    QList<V2BoardNode> loose;
    for (const auto &node : all) {
        const auto localized = PlanLocalizer::localizeNode(cli.texts().locale(), node.name);
        if (node.name == choice || localized == choice)
            exact.append(node);
        else if (node.name.compare(choice, Qt::CaseInsensitive) == 0
            || localized.compare(choice, Qt::CaseInsensitive) == 0)
            loose.append(node);
    }
    if (exact.size() == 1)
        return exact.first();
    if (exact.isEmpty() && loose.size() == 1)
        return loose.first();
    if (exact.size() + loose.size() > 1) {
        cli.fail(CliApp::kUsage,
            QStringLiteral("\"%1\" names more than one node: use its index from "
                           "\"velmora-cli nodes\"")
                .arg(choice));
        return std::nullopt;
    }
    cli.fail(CliApp::kUsage,
        all.isEmpty() ? QStringLiteral("unknown node \"%1\": %2").arg(choice, cli.t("no_nodes"))
                      : QStringLiteral("unknown node \"%1\": \"velmora-cli nodes\" lists %2 "
                                       "nodes by index and name")
                            .arg(choice)
                            .arg(all.size()));
    return std::nullopt;
}

} // namespace CliNodes

namespace {

std::string keyOf(const V2BoardNode &node)
{
    return QCryptographicHash::hash(node.url.toUtf8(), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

} // namespace

LatencyStore::LatencyStore(const QString &preferencesPath)
    : m_path(QFileInfo(preferencesPath).dir().filePath(QStringLiteral("latency.json")))
{ }

Json LatencyStore::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const auto bytes = file.readAll();
    auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return json.is_object() ? json : Json::object();
}

std::optional<int> LatencyStore::find(const Json &latencies, const V2BoardNode &node)
{
    const auto found = latencies.find(keyOf(node));
    if (found == latencies.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<int>();
}

void LatencyStore::store(const QList<std::pair<V2BoardNode, int>> &measured) const
{
    Json json = read();
    for (const auto &[node, ms] : measured)
        json[keyOf(node)] = ms;
    // Owner-only like the preferences beside it; a folder that is not ours keeps its mode.
    OwnerOnly::writeFile(m_path, QByteArray::fromStdString(json.dump()));
}
