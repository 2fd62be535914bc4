#pragma once

#include "panel_backend.h"
#include "test_panel.h"

#include <functional>

class QTcpSocket;

// The broken answers a test can ask the panel for instead of its normal one.
namespace PanelDetail {

/// Answers on `socket` as `fault` says. `answer` gives the normal reply; only `Delay` asks for
/// it, at once, and sends it later.
void playFault(
    QTcpSocket *socket, const TestPanel::Fault &fault, const std::function<Reply()> &answer);

} // namespace PanelDetail
