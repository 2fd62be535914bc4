#!/usr/bin/env bash
# Installs what is missing, builds, starts the bundled demo panel on 127.0.0.1 and the client
# against it. Stop with Ctrl-C; everything started here is stopped by its process id.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/bootstrap.sh"
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

port=${DEMO_PANEL_PORT:-18080}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

"$build/tools/panel/velmora-panel" --port "$port" --print-demo &
pids+=($!)
sleep 1
export VELMORA_PANEL_HOST="http://127.0.0.1:$port"
echo
echo "Demo panel: $VELMORA_PANEL_HOST/api/v1"
echo "The window is not built yet; the panel keeps serving until Ctrl-C."
wait "${pids[0]}"
