// The baseline: an empty Qt Widgets window of the same size, nothing else.

#include "first_frame_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstFrameProbe probe(1500, [] { QCoreApplication::quit(); });
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(460, 820);
    window.show();
    return QApplication::exec();
}
