#!/usr/bin/env bash
# Installs what is missing, builds, starts the bundled demo panel and its loopback proxy servers,
# then the client against them: the window when a display is available, otherwise the same demo
# through the command-line front end. Everything started here is stopped by its process id.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/bootstrap.sh"
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

state=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Started by demo-servers.sh, so not our children to wait for: watch them go.
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

pids+=($("$root/scripts/demo-servers.sh" "$state" "$build"))
# shellcheck source=/dev/null
source "$state/demo.env"
export VELMORA_PREFERENCES_FILE="${VELMORA_PREFERENCES_FILE:-$state/preferences.ini}"

echo "Demo panel: $VELMORA_PANEL_HOST/api/v1"
echo "Sign in with:  demo@velmora.test  /  demo123456"
echo "(e-mail codes for registration and password reset appear in $state/panel.log)"
echo

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/src/velmora"
else
  echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): running the same demo"
  echo "through the command-line front end instead."
  cli="$build/src/cli/velmora-cli"
  set -x
  echo demo123456 | "$cli" login demo@velmora.test --password-stdin
  "$cli" status
  "$cli" nodes
  "$cli" latency --all
  "$cli" plans
  "$cli" notices
  { set +x; } 2>/dev/null
  echo
  echo "Connecting through the first node; press Ctrl-C to disconnect and quit."
  "$cli" connect --node 1 || true
fi
