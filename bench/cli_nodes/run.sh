#!/usr/bin/env bash
# How velmora-cli copes with a very large subscription: the time of "nodes --refresh" (download,
# parse, cache, list) and of "nodes" (from the saved list), the size of the preferences file it
# leaves, and how long a SIGTERM sent one second into "nodes --refresh" takes to end it.
# A measurement, not a test. Usage: bench/cli_nodes/run.sh BUILD_DIR [NODES (200000)]
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [NODES]}
nodes=${2:-200000}
cli=$build/src/cli/velmora-cli
panel=$build/tools/panel/velmora-panel
[[ -x $cli && -x $panel ]] || { echo "build velmora-cli and velmora-panel first" >&2; exit 1; }

scratch=$(mktemp -d)
panel_pid=
cleanup() {
  [[ -n $panel_pid ]] && kill "$panel_pid" 2>/dev/null && wait "$panel_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$scratch/config APPDATA=$scratch LOCALAPPDATA=$scratch
export VELMORA_PREFERENCES_FILE=$scratch/preferences.ini
export VELMORA_SETTINGS_FILE=$scratch/none.ini

# The demo seed with NODES vless links of distinct names for every account.
"$panel" --print-demo >"$scratch/demo.json"
python3 - "$scratch/demo.json" "$nodes" >"$scratch/seed.json" <<'PY'
import json, sys
seed = json.load(open(sys.argv[1]))
count = int(sys.argv[2])
seed["links"] = [
    "vless://0b1c2d3e-0000-4000-8000-%012d@10.%d.%d.%d:443?security=&type=tcp#Node%%20%d"
    % (i, i // 65536 % 256, i // 256 % 256, i % 256, i + 1)
    for i in range(count)
]
json.dump(seed, sys.stdout)
PY
"$panel" --port 0 --seed "$scratch/seed.json" >"$scratch/panel.log" 2>&1 &
panel_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$scratch/panel.log" && break
  sleep 0.1
done
export VELMORA_PANEL_HOST=$(awk '/^listening/ {print $2; exit}' "$scratch/panel.log")
[[ -n $VELMORA_PANEL_HOST ]] || { echo "the panel did not start" >&2; exit 1; }

echo demo123456 | "$cli" login demo@velmora.test --password-stdin >/dev/null 2>&1

seconds() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo "scale=2; ($(date +%s%N) - $start) / 1000000000" | bc
}
echo "nodes:                $nodes"
echo "nodes --refresh:      $(seconds "$cli" nodes --refresh) s"
echo "nodes (saved list):   $(seconds "$cli" nodes) s"
echo "preferences file:     $(( $(stat -c %s "$VELMORA_PREFERENCES_FILE") / 1024 )) KiB"

"$cli" nodes --refresh >/dev/null 2>&1 &
pid=$!
sleep 1
start=$(date +%s%N)
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "SIGTERM to exit:      $(echo "scale=2; ($(date +%s%N) - $start) / 1000000000" | bc) s"
