#!/usr/bin/env bash
# core.sh OUT_DIR: builds the proxy core for Windows, OUT_DIR/v2ray.exe, from Debian's source of
# v2ray 4.34 with Debian's Go and Go libraries, on a Debian 12 machine (run as root, or with sudo).
#
# What it changes outside its temporary folder: the Debian packages below are installed when
# missing (apt-get update runs once, and only then), a deb-src entry for the release is added to
# /etc/apt/sources.list.d when the machine has none, and OUT_DIR/v2ray.exe is written (whole, by
# a rename). Everything else (source, private GOPATH, Go's build cache) lives in a temporary
# folder that is removed on exit. The source and the one package fetched by hand are pinned by
# version and checksum, and the build runs in a fixed environment, so one copy of this script
# always yields the same program: callers may cache the result keyed on this file.
#
# The release's own Go and libraries are two years newer than this source; the steps marked
# "mend" below bridge the gap in the temporary copy only.
set -euo pipefail

usage() {
  echo "usage: $0 OUT_DIR" >&2
  exit 2
}
if [ $# -ne 1 ] || [ -z "$1" ]; then
  usage
fi

started=$SECONDS
mkdir -p "$1"
out=$(cd "$1" && pwd -P)

source_package=golang-v2ray-core
source_version=4.34.0+ds-1
orig_tarball=golang-v2ray-core_4.34.0+ds.orig.tar.xz
orig_sha256=f8b61e274689580c731003383de4b8f7a32623be0fc9829b9ab5f527d23e6124
# golang/protobuf with the 1.5 API (the generated code needs ProtoPackageIsVersion4). It conflicts
# with the 1.3 package the other libraries pull in, so it is unpacked, never installed.
protobuf15_package=golang-github-golang-protobuf-1-5-dev
protobuf15_version=1.5.2-3
protobuf15_sha256=d27c42c5122821f877a98f0754058346c614b2ac49a24b5a1b02ab2512ce2e93

# Go, the source package's Go build dependencies, the newer protobuf runtime the 1.5 API wraps,
# x/sys (copied into the private GOPATH below), and xz for the tarball.
packages=(
  golang-go
  golang-github-gorilla-websocket-dev
  golang-github-lucas-clemente-quic-go-dev
  golang-github-miekg-dns-dev
  golang-github-pires-go-proxyproto-dev
  golang-github-seiflotfy-cuckoofilter-dev
  golang-github-stretchr-testify-dev
  golang-refraction-networking-utls-dev
  golang-google-grpc-dev
  golang-h12-socks-dev
  golang-starlark-dev
  golang-google-protobuf-dev
  golang-golang-x-sys-dev
  xz-utils
)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

work=$(mktemp -d)
cleanup() {
  # Go marks nothing read-only in GOPATH mode, but a half-unpacked tree may be; make sure it goes.
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  rm -f "$out/v2ray.exe.partial"
}
trap cleanup EXIT

say() {
  echo "core: $*"
}

# --- Packages and the source index ---------------------------------------------------------

codename=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([a-z]*\).*/\1/p' /etc/os-release)
[ -n "$codename" ] || {
  echo "core: no VERSION_CODENAME in /etc/os-release" >&2
  exit 1
}

source_known() {
  local listing
  listing=$(apt-cache showsrc --only-source "$source_package" 2>/dev/null || true)
  grep -qx "Version: $source_version" <<<"$listing"
}

# A deb-src entry for this release, in either format, in any sources file.
has_deb_src() {
  local f text
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    text=$(cat "$f")
    if grep -Eq "^[[:space:]]*deb-src[[:space:]].*[[:space:]]$codename([[:space:]]|$)" <<<"$text"; then
      return 0
    fi
    # deb822: a stanza whose Types name deb-src and whose Suites name the release.
    if awk -v codename="$codename" 'BEGIN { RS = ""; found = 1 }
        $0 ~ "(^|\n)Types:[^\n]*deb-src" && $0 ~ "(^|\n)Suites:([^\n]*[ \t])?" codename "([ \t][^\n]*)?(\n|$)" {
          found = 0
        }
        END { exit found }' "$f"; then
      return 0
    fi
  done
  return 1
}

# Writes the deb-src twin of every deb entry for this release (same mirror, suites, components
# and key), so the source comes from where the machine's binaries come from.
add_deb_src() {
  local entries=$work/debian-src.sources f
  : >"$entries"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v codename="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
      $0 ~ "(^|\n)Types:([^\n]*[ \t])?deb([ \t][^\n]*)?(\n|$)" &&
      $0 ~ "(^|\n)Suites:([^\n]*[ \t])?" codename "(-[a-z]+)?([ \t][^\n]*)?(\n|$)" &&
      $0 !~ "(^|\n)Enabled:[ \t]*no" {
        gsub(/(^|\n)#[^\n]*/, "")
        sub(/^\n/, "")
        sub(/Types:[^\n]*/, "Types: deb-src")
        print
      }' "$f" >>"$entries"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # One-line format: "deb [options] URI SUITE COMPONENT...".
    awk -v codename="$codename" '$1 == "deb" {
        i = 2
        signed = ""
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        uri = $i; suite = $(i + 1)
        if (suite != codename && index(suite, codename "-") != 1) next
        components = ""
        for (j = i + 2; j <= NF && $j !~ /^#/; j++) components = components " " $j
        print "Types: deb-src\nURIs: " uri "\nSuites: " suite "\nComponents:" components
        if (signed != "") print "Signed-By: " signed
        print ""
      }' "$f" >>"$entries"
  done
  if [ ! -s "$entries" ]; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\n%s\n%s\n' \
      "$codename" "$codename" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" >"$entries"
  fi
  local target=/etc/apt/sources.list.d/debian-src.sources
  [ ! -e "$target" ] || target=/etc/apt/sources.list.d/debian-src-$codename.sources
  say "adding a deb-src entry: $target"
  "${as_root[@]}" install -m 0644 "$entries" "$target"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == *"install ok installed"* ]] || missing+=("$p")
done
# Another apt run (a periodic upgrade, a second build) may hold the lock for a while.
apt_lock=(-o DPkg::Lock::Timeout=600)
need_update=0
if ! source_known; then
  has_deb_src || add_deb_src
  need_update=1
fi
[ ${#missing[@]} -eq 0 ] || need_update=1
if [ "$need_update" -eq 1 ]; then
  say "apt-get update"
  "${as_root[@]}" apt-get "${apt_lock[@]}" update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_lock[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
source_known || {
  echo "core: apt knows no source package $source_package $source_version" >&2
  exit 1
}

# --- Source -------------------------------------------------------------------------------

# apt's downloader runs as _apt, which cannot enter a root-only temporary folder.
apt_here=(-o APT::Sandbox::User=root)
mkdir "$work/download"
say "fetching $source_package $source_version"
# Only the upstream tarball is used (the build below brings its own changes), and a mirror may
# serve it without the Debian part: the download's verdict is the tarball's checksum.
fetch_log=$(cd "$work/download" &&
  apt-get "${apt_here[@]}" source --download-only "$source_package=$source_version" 2>&1) || true
sum=$(sha256sum "$work/download/$orig_tarball" 2>/dev/null || true)
if [ "${sum%% *}" != "$orig_sha256" ]; then
  echo "$fetch_log" >&2
  echo "core: $orig_tarball missing or not the expected one" >&2
  exit 1
fi
gopath=$work/gopath
mkdir -p "$gopath/src/v2ray.com"
tar -xJf "$work/download/$orig_tarball" -C "$gopath/src/v2ray.com"
mv "$gopath/src/v2ray.com/golang-v2ray-core-4.34.0+ds" "$gopath/src/v2ray.com/core"
core=$gopath/src/v2ray.com/core

say "fetching $protobuf15_package $protobuf15_version"
fetch_log=$(cd "$work/download" &&
  apt-get "${apt_here[@]}" download "$protobuf15_package=$protobuf15_version" 2>&1) || {
  echo "$fetch_log" >&2
  exit 1
}
deb=$work/download/${protobuf15_package}_${protobuf15_version}_all.deb
sum=$(sha256sum "$deb")
if [ "${sum%% *}" != "$protobuf15_sha256" ]; then
  echo "core: $deb is not the expected one" >&2
  exit 1
fi
dpkg-deb -x "$deb" "$work/protobuf15"
mkdir -p "$gopath/src/github.com/golang"
mv "$work/protobuf15/usr/share/gocode/src/github.com/golang/protobuf" "$gopath/src/github.com/golang/"

# --- Mends, in the temporary copy -----------------------------------------------------------

goroot=$(env -i PATH=/usr/bin:/bin GOENV=off go env GOROOT)
# Mend: Debian's golang.org/x/sys has no windows/ package. Go's own tree vendors one; it joins a
# copy of Debian's x/sys in the private GOPATH, because Go looks for the whole of x/sys under a
# single GOPATH root (the first that has it).
mkdir -p "$gopath/src/golang.org/x"
cp -a /usr/share/gocode/src/golang.org/x/sys "$gopath/src/golang.org/x/sys"
rm -rf "$gopath/src/golang.org/x/sys/windows"
cp -a "$goroot/src/cmd/vendor/golang.org/x/sys/windows" "$gopath/src/golang.org/x/sys/windows"

# Mend: the release's quic-go renamed Session to Connection and the handshake time-out to
# HandshakeIdleTimeout (used by the QUIC transport and the DNS-over-QUIC client).
mapfile -t quic_users < <(grep -rl --include='*.go' '"github.com/lucas-clemente/quic-go"' "$core")
[ ${#quic_users[@]} -gt 0 ] || {
  echo "core: no file uses quic-go" >&2
  exit 1
}
sed -i -e 's/\bquic\.Session\b/quic.Connection/g' -e 's/\bHandshakeTimeout:/HandshakeIdleTimeout:/' \
  "${quic_users[@]}"

# Mend: since Go 1.19, hmac.New panics ("hash generation function does not produce unique
# values") when the hash function returns the same object twice, which the VMess AEAD key
# derivation did by nesting one shared HMAC per path element. Each level now builds its parent's
# chain afresh: the same bytes out, no shared state.
kdf=$core/proxy/vmess/aead/kdf.go
grep -q 'return hmacf$' "$kdf" || {
  echo "core: $kdf is not the expected one" >&2
  exit 1
}
cat >"$kdf" <<'GO'
package aead

import (
	"crypto/hmac"
	"crypto/sha256"
	"hash"
)

// hmacLevel is one level of the nested HMAC chain: keyed with its value, hashing with a fresh
// chain of its parents (plain SHA-256 at the root).
type hmacLevel struct {
	parent *hmacLevel
	value  []byte
}

func (l *hmacLevel) create() hash.Hash {
	if l.parent == nil {
		return hmac.New(sha256.New, l.value)
	}
	return hmac.New(l.parent.create, l.value)
}

func KDF(key []byte, path ...string) []byte {
	level := &hmacLevel{value: []byte(KDFSaltConstVMessAEADKDF)}
	for _, v := range path {
		level = &hmacLevel{parent: level, value: []byte(v)}
	}
	hmacf := level.create()
	hmacf.Write(key)
	return hmacf.Sum(nil)
}

func KDF16(key []byte, path ...string) []byte {
	r := KDF(key, path...)
	return r[:16]
}
GO

# --- Build --------------------------------------------------------------------------------

say "building v2ray.exe"
mkdir -p "$work/home" "$work/cache"
# A fixed environment: nothing from the caller's Go settings, caches or version control reaches
# the build, and nothing it writes leaves the temporary folder.
(cd "$core" && env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work" \
  GOENV=off GOFLAGS= GOROOT="$goroot" GOPATH="$gopath:/usr/share/gocode" GOCACHE="$work/cache" \
  GO111MODULE=off CGO_ENABLED=0 GOOS=windows GOARCH=amd64 GOAMD64=v1 \
  go build -buildvcs=false -trimpath -ldflags "-s -w" -o "$work/v2ray.exe" ./main)

cp "$work/v2ray.exe" "$out/v2ray.exe.partial"
chmod 0755 "$out/v2ray.exe.partial"
mv -f "$out/v2ray.exe.partial" "$out/v2ray.exe"
size=$(stat -c %s "$out/v2ray.exe")
say "$out/v2ray.exe: $size bytes ($(((size + 524288) / 1048576)) MiB), $((SECONDS - started)) s"
