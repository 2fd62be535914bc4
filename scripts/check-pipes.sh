#!/usr/bin/env bash
# Fails on a pipe into `grep -q` or `head` in a shell script that sets pipefail: the reader may
# stop before the writer has finished, the writer then dies of SIGPIPE, and the pipeline fails
# although the text was found. Read the output whole first (`x=$(cmd)`, `<<<"$x"`) or let the
# writer stop itself (`find -print -quit`, `sed …;q`).
set -euo pipefail
cd "$(dirname "$0")/.."
found=0
# One pipe (not ||) into a reader that may stop early.
early_grep='grep([[:space:]]+-[[:alnum:]]+)*[[:space:]]+-[[:alpha:]]*[qm][[:alpha:]]*'
pattern="(^|[^|])\\|[[:space:]]*(${early_grep}"'|'"head)([[:space:]]|\$)"
while IFS= read -r f; do
  [ -f "$f" ] || continue
  [ "$f" != scripts/check-pipes.sh ] || continue
  text=$(cat "$f")
  grep -q 'pipefail' <<<"$text" || continue
  hits=$(grep -nE "$pattern" <<<"$text" | grep -vE '^[0-9]+:[[:space:]]*#' || true)
  if [ -n "$hits" ]; then
    sed "s|^|$f:|" <<<"$hits"
    found=1
  fi
done < <(git ls-files --cached --others --exclude-standard -- '*.sh' 'tests/support/bin/*')
if [ "$found" -ne 0 ]; then
  echo "pipes: a pipe into grep -q/-m or head under pipefail (see above)" >&2
  exit 1
fi
echo "pipes: clean"
