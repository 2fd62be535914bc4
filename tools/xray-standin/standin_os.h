#pragma once

#include <QString>

#include <functional>

class QObject;
class QProcess;

// What the stand-in does differently on Linux and on Windows: how it learns it should stop, how
// it keeps v2ray from outliving it, and where it finds v2ray.
namespace StandinOs {

/// Arranges for this process to be asked to stop when its parent goes away; false when the
/// parent is gone already. (Windows has no such notice: there the engine ends its cores itself.)
bool followParent();

/// Calls `onStop` from `context`'s event loop when the process is asked to stop: SIGTERM or
/// SIGINT on Linux, Ctrl+C, Ctrl+Break or the console closing on Windows.
void onStopRequest(QObject *context, std::function<void()> onStop);

/// Before `child` starts: what keeps it from outliving us that must be set up front.
void prepareChild(QProcess &child);

/// Once `child` runs: what keeps it from outliving us that needs its process.
void adoptChild(QProcess &child);

/// The v2ray program to run: beside the stand-in on Windows, else on PATH; empty when none.
QString v2rayProgram();

} // namespace StandinOs
