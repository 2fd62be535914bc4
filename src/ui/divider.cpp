#include "divider.h"

#include <QFrame>

QFrame *makeDivider(const QString &objectName)
{
    auto *line = new QFrame;
    if (!objectName.isEmpty())
        line->setObjectName(objectName);
    // Drawn by the theme's style sheet, not by the frame's own shading (white in dark mode).
    line->setProperty("divider", true);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return line;
}
