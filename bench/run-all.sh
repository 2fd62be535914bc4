#!/usr/bin/env bash
# bench/run-all.sh BUILD_DIR: every figure of the large-subscription table, each beside the floor
# measured in the same run, its ratio and its target. BUILD_DIR is a Release or RelWithDebInfo
# build of this tree (the benchmarks are built there if missing). A measurement, not a test: it
# prints the load average at the start and the end, and the figures move with it.
set -euo pipefail

build=$(cd "${1:?usage: run-all.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}
ninja -C "$build" bench_parse_subscription bench_dashboard_memory bench_node_drawer \
  bench_empty_window bench_velmora_window velmora-cli velmora-panel >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
# Wall seconds of one run of the command, its output dropped.
seconds() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo "$(( $(date +%s%N) - start ))" | awk '{printf "%.4f\n", $1 / 1e9}'
}
# Median seconds of RUNS runs.
timed() {
  local i
  for ((i = 0; i < runs; i++)); do seconds "$@"; done | median
}
value() { awk -v k="$1" '$1 == k {print $2; exit}'; }
# row FIGURE VALUE UNIT FLOOR RATIO TARGET MET
rows=()
row() { rows+=("$(printf '%-52s %10s %-4s %10s %8s   %-22s %s' "$@")"); }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "met" : "NOT MET"}'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The empty Qt window: the floor of the window's figures (median of RUNS).
for ((i = 0; i < runs; i++)); do
  "$build/bench/window/bench_empty_window" 2>/dev/null | value rss_kb
done | median >"$scratch/empty_kb"
empty_mib=$(awk '{printf "%.1f", $1 / 1024}' "$scratch/empty_kb")

# The window on the dashboard with 1,000 and 10,000 nodes, the drawer opened (median of 3), and
# its start with 40,000 cached nodes.
dashboard() {
  local nodes=$1 i
  for ((i = 0; i < 3; i++)); do
    "$build/bench/dashboard/bench_dashboard_memory" "$nodes" 2>/dev/null >"$scratch/dash-$nodes-$i"
  done
}
dashboard 1000
dashboard 10000
dashboard 40000
dash() { for i in 0 1 2; do value "$2" <"$scratch/dash-$1-$i"; done | median; }
rss1k=$(dash 1000 rss_drawer_open_1500ms_kb | awk '{printf "%.1f", $1 / 1024}')
rss10k=$(dash 10000 rss_drawer_open_1500ms_kb | awk '{printf "%.1f", $1 / 1024}')
per_node=$(awk -v a="$rss1k" -v b="$rss10k" 'BEGIN {printf "%.2f", (b - a) * 1024 / 9000}')
row "window RSS, dashboard, 1,000 nodes, drawer opened" "$rss1k" MiB "$empty_mib" \
  "$(awk -v a="$rss1k" -v b="$empty_mib" 'BEGIN {printf "%.2fx", a / b}')" "<= 40 MiB" \
  "$(verdict "$rss1k" 40)"
row "window RSS, dashboard, 10,000 nodes, drawer opened" "$rss10k" MiB "$empty_mib" \
  "$(awk -v a="$rss10k" -v b="$empty_mib" 'BEGIN {printf "%.2fx", a / b}')" "<= 60 MiB" \
  "$(verdict "$rss10k" 60)"
row "  per node from 1,000 to 10,000" "$per_node" KiB - - "<= 2 KiB" "$(verdict "$per_node" 2)"
start40k=$(dash 40000 start_to_dashboard_ms)
signed40k=$(dash 40000 start_to_signed_in_ms)
stall40k=$(dash 40000 start_longest_event_ms)
row "window start to the dashboard, 40,000 cached nodes" "$start40k" ms - - "<= 1000 ms" \
  "$(verdict "$start40k" 1000)"
# The splash waits 500 ms and fades out for 800 ms once the sign-in is decided.
row "  of which to the sign-in decided, nodes loaded" "$signed40k" ms - - "<= 1000 ms" \
  "$(verdict "$signed40k" 1000)"
row "  longest event until settled" "$stall40k" ms - - "<= 50 ms" "$(verdict "$stall40k" 50)"

# Parsing 10,000 links in process against decoding and splitting the same body.
"$build/bench/subscription/bench_parse_subscription" --write-body "$scratch/body.b64" \
  >"$scratch/parse" 2>/dev/null
parse_ms=$(value parse_ms <"$scratch/parse")
floor_ms=$(value floor_ms <"$scratch/parse")
parse_ratio=$(value ratio <"$scratch/parse")
row "parse 10,000 links, in process" "$parse_ms" ms "$floor_ms" "${parse_ratio}x" "<= 3x" \
  "$(verdict "$parse_ratio" 3)"

# velmora-cli parse of that body, the whole process, against base64 -d | wc -l.
cli=$build/src/cli/velmora-cli
export XDG_CONFIG_HOME=$scratch/config APPDATA=$scratch LOCALAPPDATA=$scratch
export VELMORA_PREFERENCES_FILE=$scratch/preferences.ini VELMORA_SETTINGS_FILE=$scratch/none.ini
cli_parse=$(timed "$cli" parse "$scratch/body.b64")
shell_floor=$(timed sh -c "base64 -d '$scratch/body.b64' | wc -l")
cli_ratio=$(awk -v a="$cli_parse" -v b="$shell_floor" 'BEGIN {printf "%.1f", a / b}')
row "velmora-cli parse, 10,000 links, whole process" \
  "$(awk -v s="$cli_parse" 'BEGIN {printf "%.3f", s}')" s \
  "$(awk -v s="$shell_floor" 'BEGIN {printf "%.3f", s}')" "${cli_ratio}x" "<= 5x" \
  "$(verdict "$cli_ratio" 5)"

# velmora-cli nodes with 40,000 cached nodes, against velmora-cli --version.
"$here/cli_nodes/run.sh" "$build" 40000 >"$scratch/cli-nodes" 2>&1 || true
nodes_s=$(awk -F: '/^nodes \(saved list\)/ {gsub(/[ s]/, "", $2); print $2}' "$scratch/cli-nodes")
version_s=$(timed "$cli" --version)
row "velmora-cli nodes, 40,000 cached nodes" "${nodes_s:-?}" s \
  "$(awk -v s="$version_s" 'BEGIN {printf "%.3f", s}')" \
  "$(awk -v a="${nodes_s:-0}" -v b="$version_s" 'BEGIN {printf "%.0fx", a / b}')" "<= 0.4 s" \
  "$(verdict "${nodes_s:-99}" 0.4)"

# The first painted frame against the empty window's.
"$here/window/run.sh" "$build" "$runs" >"$scratch/window"
frame_ms=$(sed -n 's/^first frame, VelmoraVPN: *\([0-9.]*\) ms$/\1/p' "$scratch/window")
frame_floor=$(awk '/^first frame, empty:/ {print $4}' "$scratch/window")
frame_ratio=$(awk '/^time ratio:/ {sub(/x/, "", $3); print $3}' "$scratch/window")
row "first painted frame (splash screen)" "$frame_ms" ms "$frame_floor" "${frame_ratio}x" \
  "<= 1.2x" "$(verdict "$frame_ratio" 1.2)"

# Opening the node drawer with 10,000 nodes, cold (the page cache dropped first when root);
# the median of 3, as one cold run can meet the disk busy.
: >"$scratch/drawer-all"
for _ in 1 2 3; do
  if [ -w /proc/sys/vm/drop_caches ]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
  "$build/bench/dashboard/bench_node_drawer" 10000 >"$scratch/drawer" 2>/dev/null
  value open_stall_ms <"$scratch/drawer" >>"$scratch/drawer-all"
done
open_ms=$(median <"$scratch/drawer-all")
row "node drawer open, 10,000 nodes, cold" "$open_ms" ms - - "<= 50 ms" \
  "$(verdict "$open_ms" 50)"

echo
printf '%-52s %10s %-4s %10s %8s   %-22s %s\n' figure value "" floor ratio target ""
printf '%s\n' "${rows[@]}"
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
