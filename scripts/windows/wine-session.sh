# shellcheck shell=bash
# Sourced by the scripts that run the Windows program under Wine (test-windows.sh,
# windows/screenshots.sh): one private Wine prefix and one private Xvfb display per run, and the
# demo panel (a Linux program) on a free loopback port. Everything started here is stopped by its
# process id in wine_session_stop; only the prefix's own wineserver is ended.

wine_session_pids=()
wine_session_work=

# wine_session_start WORK: the prefix in WORK/prefix, a display of its own, Wine booted.
wine_session_start() {
  wine_session_work=$1
  export WINEPREFIX=$wine_session_work/prefix WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Xvfb picks a free display itself and names it.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$wine_session_work/display" \
    >"$wine_session_work/xvfb.log" 2>&1 &
  wine_session_pids+=($!)
  local display=
  for _ in $(seq 300); do
    display=$(cat "$wine_session_work/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "wine session: Xvfb did not start: $(cat "$wine_session_work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=:$display
  wineboot -i >"$wine_session_work/wineboot.log" 2>&1
  wineserver -w
}

# demo_panel_start LINUX_BUILD_DIR: the demo panel; VELMORA_PANEL_HOST names it, and the sign-in
# is kept in the preferences file (no keychain in a fresh prefix).
demo_panel_start() {
  "$1/tools/panel/velmora-panel" --port 0 >"$wine_session_work/panel.log" 2>&1 &
  wine_session_pids+=($!)
  for _ in $(seq 100); do
    grep -q '^listening ' "$wine_session_work/panel.log" && break
    sleep 0.1
  done
  local url
  url=$(sed -n 's/^listening \(http[^ ]*\).*/\1/p;T;q' "$wine_session_work/panel.log")
  [ -n "$url" ] || { echo "wine session: the demo panel did not start" >&2; return 1; }
  export VELMORA_PANEL_HOST=${url%/} VELMORA_CREDENTIAL_STORE=preferences
}

wine_session_stop() {
  local pid
  for pid in "${wine_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${wine_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$wine_session_work" ]; then
    WINEPREFIX=$wine_session_work/prefix wineserver -k 2>/dev/null || true
    rm -rf "$wine_session_work"
  fi
}
