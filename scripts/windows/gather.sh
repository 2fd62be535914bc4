#!/usr/bin/env bash
# gather.sh PROJECT_BUILD QT_PREFIX CORE_DIR OUT: the portable Windows folder OUT, as
# docs/windows.md lays it out: the two programs, the font resource, the Qt plugins the window
# loads (platform, SVG pictures, TLS, styles), every DLL these import (followed through the
# import tables, from Qt's bin folder and the MinGW runtime), stripped. The core is not ours to
# ship: xray\ holds a note saying where Xray goes (CORE_DIR's v2ray.exe is for the tests only).
set -euo pipefail
project=$1
qt=$2
out=$4
objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip
runtime_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

rm -rf "$out"
mkdir -p "$out/xray"
cp "$project/src/velmora.exe" "$project/src/cli/velmora-cli.exe" "$out/"
cp "$project/src/velmora-fonts.rcc" "$out/"
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll imageformats/qsvg.dll \
  imageformats/qico.dll tls/qschannelbackend.dll tls/qcertonlybackend.dll \
  styles/qwindowsvistastyle.dll; do
  if [ -f "$qt/plugins/$plugin" ]; then
    mkdir -p "$out/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin" "$out/$plugin"
  fi
done
cat >"$out/xray/README.txt" <<'EOF'
Put the Xray core here as xray.exe, with geoip.dat and geosite.dat beside it.
EOF

# Follows the import tables of every program and plugin; copies each DLL found in the runtime
# folders (the system's own DLLs are not there and stay out).
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$out" -name '*.exe' -print0 -o -name '*.dll' -print0)
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  imports=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    lower=${dll,,}
    [ -z "${seen[$lower]:-}" ] || continue
    seen[$lower]=1
    for dir in "${runtime_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$out/$dll"
        queue+=("$out/$dll")
        break
      fi
    done
  done <<<"$imports"
done
find "$out" \( -name '*.exe' -o -name '*.dll' \) -exec "$strip" --strip-unneeded {} +
echo "gather: $(find "$out" -type f | wc -l) files, $(du -sh "$out" | cut -f1) in $out"
