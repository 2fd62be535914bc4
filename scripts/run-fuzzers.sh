#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS: runs every libFuzzer target of BUILD_DIR for SECONDS on a
# copy of its seed corpus (fuzz/corpus/<target>/, plus <target>.dict when present). Fails when a
# target is missing, crashes, leaks or trips a sanitizer; crash inputs are kept in
# BUILD_DIR/fuzz-artifacts/<target>/. Prints one line per target.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd) || exit 2
seconds=$2
targets=(fuzz_share_link fuzz_subscription fuzz_models)

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for target in "${targets[@]}"; do
  binary=$(find "$build" -type f -name "$target" -perm -u+x -print -quit 2>/dev/null)
  if [ -z "$binary" ]; then
    echo "$target: MISSING (configure with -DENABLE_FUZZERS=ON and build it)"
    failed=1
    continue
  fi
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp -r "$root/fuzz/corpus/$target/." "$corpus/" 2>/dev/null || true
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$artifacts"
  options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
    -artifact_prefix="$artifacts/")
  if [ -f "$root/fuzz/corpus/$target.dict" ]; then
    options+=(-dict="$root/fuzz/corpus/$target.dict")
  fi
  log="$work/$target.log"
  "$binary" "${options[@]}" "$corpus" >"$log" 2>&1
  status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [ $status -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
    echo "$target: FAILED (exit $status, ${execs:-?} runs); log tail:"
    tail -n 40 "$log" | sed 's/^/    /'
    failed=1
  else
    echo "$target: ok, ${execs:-?} runs in ${seconds}s, corpus $units inputs"
  fi
done
exit $failed
