// The panel of bench_dashboard_memory, in a process of its own: serves NODES nodes on loopback,
// signs in once so the session is in the preferences file, prints "ready HOST" and serves on.
//
//   bench_dashboard_panel NODES PREFERENCES_FILE

#include "bench_context.h"
#include "ui/ui_fixture.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace {

QStringList links(int count)
{
    const QStringList places = {"香港", "日本 东京", "US", "Singapore", "Korea", "London"};
    QStringList result;
    for (int i = 0; i < count; ++i) {
        const QString name = places.at(i % places.size()) + u' ' + QString::number(i + 1);
        result.append("ss://YWVzLTEyOC1nY206YjY0LXBhc3M=@127.0.0.1:" + QString::number(1000 + i)
            + "#" + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    TestPanel panel;
    if (!panel.loadDemoSeed() || !panel.listen())
        return 1;
    panel.setSubscriptionLinks(kDemoEmail, links(args.at(1).toInt()));
    {
        AppContext signIn(contextOptions(panel.panelHost(), args.at(2)));
        if (!QCoro::waitFor(signIn.provider().login(kDemoEmail, kDemoPassword)))
            return 1;
    }
    std::printf("ready %s\n", qPrintable(panel.panelHost()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
