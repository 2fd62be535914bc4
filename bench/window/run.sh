#!/usr/bin/env bash
# Start-up to first painted frame and idle resident memory of the VelmoraVPN window against an
# empty Qt Widgets window built the same way, offscreen, alternating runs; prints medians and
# both ratios. Usage: bench/window/run.sh BUILD_DIR [RUNS]
set -euo pipefail

build=${1:?usage: run.sh BUILD_DIR [RUNS]}
runs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
ninja -C "$build" bench_empty_window bench_velmora_window >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
# Nothing outside the scratch folder: preferences, engine files, the stand-in proxy tools.
export XDG_CONFIG_HOME=$scratch/config APPDATA=$scratch LOCALAPPDATA=$scratch
export VELMORA_TOOL_STATE=$scratch PATH=$source_dir/tests/support/bin:$PATH
# A loopback panel address that refuses at once: the start-up never waits on the network.
export VELMORA_PANEL_HOST=http://127.0.0.1:9

# Prints "<milliseconds to first frame> <rss kB>" for one run of $1.
measure() {
  local start out frame rss
  start=$(date +%s%N)
  out=$("$1" 2>/dev/null)
  frame=$(awk '/^first_frame_ns/ {print $2}' <<<"$out")
  rss=$(awk '/^rss_kb/ {print $2}' <<<"$out")
  [[ -n $frame && -n $rss ]] || { echo "no measurement from $1" >&2; exit 1; }
  echo "$(( (frame - start) / 1000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

: >"$scratch/empty" ; : >"$scratch/window"
for ((i = 0; i < runs; i++)); do
  rm -rf "$scratch/config"
  measure "$build/bench/window/bench_empty_window" >>"$scratch/empty"
  measure "$build/bench/window/bench_velmora_window" >>"$scratch/window"
done

empty_us=$(cut -d' ' -f1 "$scratch/empty" | median)
window_us=$(cut -d' ' -f1 "$scratch/window" | median)
empty_kb=$(cut -d' ' -f2 "$scratch/empty" | median)
window_kb=$(cut -d' ' -f2 "$scratch/window" | median)
awk -v eu="$empty_us" -v wu="$window_us" -v ek="$empty_kb" -v wk="$window_kb" -v n="$runs" 'BEGIN {
  printf "runs per program:       %d (medians)\n", n
  printf "first frame, empty:     %8.1f ms\n", eu / 1000
  printf "first frame, VelmoraVPN:%8.1f ms\n", wu / 1000
  printf "idle RSS, empty:        %8.1f MiB\n", ek / 1024
  printf "idle RSS, VelmoraVPN:   %8.1f MiB\n", wk / 1024
  printf "time ratio:   %.2fx (target <= 1.5x)\n", wu / eu
  printf "memory ratio: %.2fx (target <= 1.5x)\n", wk / ek
}'
