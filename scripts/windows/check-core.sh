#!/usr/bin/env bash
# check-core.sh CORE_EXE: runs a Windows build of the proxy core (v2ray.exe from core.sh) under
# Wine and proves that it carries traffic. Everything it talks to is on 127.0.0.1 and started here:
# a loopback HTTP server with a random file, the core under Wine in a private prefix, and Debian's
# Linux v2ray as a VMess server. Checked:
#   version  `CORE_EXE -version` names the core and its version
#   start    the core opens its three listening ports
#   socks    the file, fetched through the core's SOCKS5 inbound and a freedom outbound, arrives
#            byte for byte, and the core logs the connection
#   http     the same through its HTTP proxy inbound
#   vmess    the same through a VMess (AEAD) outbound to the Linux server, which logs it too: the
#            AEAD header's key derivation is the part a newer Go breaks
#
# Prints PASS/FAIL per check, then exactly "N passed, N failed". Exit status 0 when all pass, 1
# when any fails, 2 when the check cannot run. CHECK_CORE_TIMEOUT (seconds, default 120) bounds
# each wait; a fresh Wine prefix alone takes about 10 s to come up.
set -euo pipefail

usage() {
  echo "usage: $0 CORE_EXE" >&2
  exit 2
}
[ $# -eq 1 ] || usage
[ -f "$1" ] || {
  echo "check-core: no file $1" >&2
  exit 2
}
exe=$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")
for tool in wine wineserver python3 curl v2ray sha256sum; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "check-core: $tool not found" >&2
    exit 2
  }
done
timeout_s=${CHECK_CORE_TIMEOUT:-120}

work=$(mktemp -d)
# A prefix of our own: stopping its wineserver ends our Wine processes and no one else's. No
# Mono or Gecko: nothing here needs them, and their installers would slow the first start.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# The core would fall back to the legacy VMess header if told so; this check is about AEAD.
unset V2RAY_VMESS_AEAD_DISABLED
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() {
  echo "PASS $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL $1"
  failed=$((failed + 1))
}
# Shows the end of a log under a failure.
show() {
  echo "  --- last lines of $(basename "$1")"
  tail -n 15 "$1" | sed 's/^/  | /'
}

# Polls a command until it succeeds or the time-out passes.
wait_for() {
  local deadline=$((SECONDS + timeout_s))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
ports_open() {
  local port
  for port in "$@"; do
    port_open "$port" || return 1
  done
}

# Free loopback ports, all held at once while they are chosen so they differ.
read -r socks_port http_proxy_port vmess_in_port vmess_server_port <<<"$(python3 -c '
import socket
held = [socket.socket() for _ in range(4)]
for s in held:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))')"
uuid=$(python3 -c 'import uuid; print(uuid.uuid4())')

# The file to fetch: random bytes, so that only a faithful relay reproduces them.
mkdir "$work/www"
head -c 1048576 /dev/urandom >"$work/www/blob"
expected=$(sha256sum "$work/www/blob")
expected=${expected%% *}

python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" 0 >"$work/http.log" 2>&1 &
pids+=($!)
http_port_known() {
  http_port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$work/http.log")
  [ -n "$http_port" ]
}
if ! wait_for http_port_known; then
  echo "check-core: the loopback HTTP server did not start" >&2
  show "$work/http.log" >&2
  exit 2
fi

cat >"$work/server.json" <<JSON
{
  "log": { "loglevel": "info" },
  "inbounds": [
    {
      "tag": "vmess-server", "listen": "127.0.0.1", "port": $vmess_server_port,
      "protocol": "vmess", "settings": { "clients": [{ "id": "$uuid", "alterId": 0 }] }
    }
  ],
  "outbounds": [{ "tag": "direct", "protocol": "freedom", "settings": {} }]
}
JSON
v2ray -config "$work/server.json" >"$work/server.log" 2>&1 &
pids+=($!)
if ! wait_for port_open "$vmess_server_port"; then
  echo "check-core: the Linux v2ray server did not start" >&2
  show "$work/server.log" >&2
  exit 2
fi

cat >"$work/core.json" <<JSON
{
  "log": { "loglevel": "info" },
  "inbounds": [
    {
      "tag": "socks-in", "listen": "127.0.0.1", "port": $socks_port,
      "protocol": "socks", "settings": { "auth": "noauth" }
    },
    { "tag": "http-in", "listen": "127.0.0.1", "port": $http_proxy_port, "protocol": "http" },
    {
      "tag": "vmess-in", "listen": "127.0.0.1", "port": $vmess_in_port,
      "protocol": "socks", "settings": { "auth": "noauth" }
    }
  ],
  "outbounds": [
    { "tag": "direct", "protocol": "freedom", "settings": {} },
    {
      "tag": "vmess", "protocol": "vmess",
      "settings": {
        "vnext": [{
          "address": "127.0.0.1", "port": $vmess_server_port,
          "users": [{ "id": "$uuid", "alterId": 0, "security": "aes-128-gcm" }]
        }]
      }
    }
  ],
  "routing": { "rules": [{ "type": "field", "inboundTag": ["vmess-in"], "outboundTag": "vmess" }] }
}
JSON

# version: the first Wine start also builds the prefix.
version=$(cd "$work" && timeout "$timeout_s" wine "$exe" -version 2>"$work/version.err") || true
first=${version%%$'\n'*}
if [[ $first =~ ^V2Ray\ [0-9]+\.[0-9]+\.[0-9]+ ]]; then
  pass "version: $first"
else
  fail "version: printed '${first}'"
  show "$work/version.err"
fi

# start: the configuration is named relative to the working folder, which Wine maps to a drive.
(cd "$work" && exec wine "$exe" -config core.json) >"$work/core.log" 2>&1 &
core_pid=$!
pids+=("$core_pid")
core_exited=0
# Done waiting once the ports are open, or at once when the core has stopped.
core_settled() {
  ports_open "$socks_port" "$http_proxy_port" "$vmess_in_port" && return 0
  kill -0 "$core_pid" 2>/dev/null && return 1
  core_exited=1
}
core_started=0
if ! wait_for core_settled; then
  fail "start: the core's ports did not open within ${timeout_s} s"
  show "$work/core.log"
elif [ "$core_exited" -eq 1 ]; then
  code=0
  wait "$core_pid" || code=$?
  fail "start: the core stopped with code $code"
  show "$work/core.log"
else
  core_started=1
  pass "start: listening on $socks_port, $http_proxy_port and $vmess_in_port"
fi

# Fetches the file through a proxy and checks it arrived whole and that each log in LOGS gained
# an access line for it: NAME, curl's proxy option and its value, then "LOG=PATTERN" pairs.
fetch_check() {
  local name=$1 option=$2 proxy=$3 got sum entry log pattern
  shift 3
  declare -A lines_before
  for entry in "$@"; do
    log=${entry%%=*}
    lines_before[$log]=$(wc -l <"$log")
  done
  got=$work/got-$name
  if ! curl -sS --max-time "$timeout_s" --noproxy '' "$option" "$proxy" -o "$got" \
    "http://127.0.0.1:$http_port/blob" 2>"$work/curl-$name.err"; then
    fail "$name: $(cat "$work/curl-$name.err")"
    # A core that never started has been shown already.
    [ "$core_started" -eq 0 ] || show "$work/core.log"
    return
  fi
  sum=$(sha256sum "$got")
  if [ "${sum%% *}" != "$expected" ]; then
    fail "$name: the file arrived changed ($(stat -c %s "$got") of 1048576 bytes)"
    return
  fi
  for entry in "$@"; do
    log=${entry%%=*}
    pattern=${entry#*=}
    # The access line may trail the transfer by a moment.
    if ! wait_for new_line_matches "$log" "${lines_before[$log]}" "$pattern"; then
      fail "$name: no access line in $(basename "$log") matching '$pattern'"
      show "$log"
      return
    fi
  done
  pass "$name: 1048576 bytes intact"
}
new_line_matches() {
  local text
  text=$(tail -n +"$(($2 + 1))" "$1")
  grep -Eq "$3" <<<"$text"
}

target="127\\.0\\.0\\.1:$http_port"
fetch_check socks --socks5 "127.0.0.1:$socks_port" \
  "$work/core.log=accepted tcp:$target \\[direct\\]"
fetch_check http --proxy "http://127.0.0.1:$http_proxy_port" \
  "$work/core.log=accepted http://$target/blob \\[direct\\]"
fetch_check vmess --socks5 "127.0.0.1:$vmess_in_port" \
  "$work/core.log=accepted tcp:$target \\[vmess\\]" \
  "$work/server.log=accepted tcp:$target \\[direct\\]"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
