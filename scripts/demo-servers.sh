#!/usr/bin/env bash
# demo-servers.sh FOLDER BUILD_DIR: starts the demo's loopback servers and prints their process
# ids, one a line:
#  - the demo panel (velmora-panel) on 127.0.0.1:$DEMO_PANEL_PORT (default 18080; 0 picks a free
#    port), its log in FOLDER/panel.log, serving the latency probe
#    https://probe.example.net:$DEMO_PROBE_PORT/generate_204 (default 20805; 0: a free port);
#  - Debian's v2ray as the three proxy servers the panel's share links name (VMess 20801, VLESS
#    20802, Shadowsocks 20803). Only they resolve the probe's name (to 127.0.0.1), so a latency
#    measured through a node has gone through that node, and no internet host is needed.
# FOLDER/demo.env then exports the settings that point the client at them. Demo credentials and
# the tests' throw-away CA (tests/data/tls) only; everything listens on 127.0.0.1. On failure
# whatever it started is stopped again and the exit status is 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$1
build=$2
mkdir -p "$folder"
tls="$root/tests/data/tls"
probe_name=probe.example.net
uuid=7f3c2a9e-5b1d-4e8a-9c6f-1a2b3c4d5e6f

started=()
fail() {
  echo "demo-servers.sh: $1" >&2
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  exit 1
}

"$build/tools/panel/velmora-panel" --port "${DEMO_PANEL_PORT:-18080}" \
  --probe-port "${DEMO_PROBE_PORT:-20805}" --probe-cert "$tls/server.pem" \
  --probe-key "$tls/server.key" > "$folder/panel.log" 2>&1 &
panel=$!
started+=("$panel")

cat > "$folder/demo-servers.json" <<JSON
{
  "log": {"loglevel": "warning"},
  "dns": {"hosts": {"$probe_name": "127.0.0.1"}},
  "inbounds": [
    {"listen": "127.0.0.1", "port": 20801, "protocol": "vmess",
     "settings": {"clients": [{"id": "$uuid", "alterId": 0}]}},
    {"listen": "127.0.0.1", "port": 20802, "protocol": "vless",
     "settings": {"clients": [{"id": "$uuid"}], "decryption": "none"}},
    {"listen": "127.0.0.1", "port": 20803, "protocol": "shadowsocks",
     "settings": {"method": "chacha20-ietf-poly1305", "password": "velmora-demo-ss-2024", "network": "tcp,udp"}}
  ],
  "outbounds": [{"protocol": "freedom", "settings": {"domainStrategy": "UseIPv4"}}]
}
JSON
v2ray -config "$folder/demo-servers.json" > "$folder/demo-servers.log" 2>&1 &
started+=("$!")

probe_port=
for _ in $(seq 100); do
  probe_port=$(sed -n 's/^probe listening on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$folder/panel.log")
  [ -n "$probe_port" ] && break
  kill -0 "$panel" 2>/dev/null || break
  sleep 0.1
done
panel_url=$(sed -n 's/^listening \(http:[^ ]*\)$/\1/p' "$folder/panel.log")
[ -n "$probe_port" ] && [ -n "$panel_url" ] || fail "the demo panel did not start (see $folder/panel.log)"
for port in 20801 20802 20803; do
  for _ in $(seq 50); do
    (: <"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue 2
    sleep 0.1
  done
  fail "the demo proxy servers did not start (see $folder/demo-servers.log)"
done

{
  printf 'export VELMORA_PANEL_HOST=%q\n' "$panel_url"
  printf 'export VELMORA_CONNECTIVITY_PROBE_HOST=%q\n' "$probe_name:$probe_port"
  printf 'export VELMORA_EXTRA_CA_FILE=%q\n' "$tls/ca.pem"
  # The demo's core is the test stand-in over Debian's v2ray (the product ships Xray itself).
  printf 'export VELMORA_XRAY_PATH=%q\n' "$build/tools/xray-standin/xray"
} > "$folder/demo.env"
printf '%s\n' "${started[@]}"
