#!/usr/bin/env bash
# demo-servers.sh FOLDER: starts Debian's v2ray as the three loopback proxy servers the demo
# panel's share links name (VMess 20801, VLESS 20802, Shadowsocks 20803) and prints its process
# id. Demo credentials only; the servers listen on 127.0.0.1.
set -euo pipefail
folder=$1
mkdir -p "$folder"
uuid=7f3c2a9e-5b1d-4e8a-9c6f-1a2b3c4d5e6f
cat > "$folder/demo-servers.json" <<JSON
{
  "log": {"loglevel": "warning"},
  "inbounds": [
    {"listen": "127.0.0.1", "port": 20801, "protocol": "vmess",
     "settings": {"clients": [{"id": "$uuid", "alterId": 0}]}},
    {"listen": "127.0.0.1", "port": 20802, "protocol": "vless",
     "settings": {"clients": [{"id": "$uuid"}], "decryption": "none"}},
    {"listen": "127.0.0.1", "port": 20803, "protocol": "shadowsocks",
     "settings": {"method": "chacha20-ietf-poly1305", "password": "velmora-demo-ss-2024", "network": "tcp,udp"}}
  ],
  "outbounds": [{"protocol": "freedom"}]
}
JSON
v2ray -config "$folder/demo-servers.json" > "$folder/demo-servers.log" 2>&1 &
echo $!
