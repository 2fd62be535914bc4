// The baseline: an empty Qt Widgets window of the same size, nothing else.

#include "first_frame_probe.h"

#include <QWidget>

int main(int argc, char *argv[])
{
    ProbedApplication app(argc, argv);
    app.whenIdle(1500, [] { QCoreApplication::quit(); });
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(460, 820);
    window.show();
    return QApplication::exec();
}
