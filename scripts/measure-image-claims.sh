#!/usr/bin/env bash
# Measures how fast, and in how much memory, dravik refuses the corpus files
# whose headers claim 20000x20000 pixels (one or more a format), and how it
# copes with an image key followed by 10000 blank lines (each reloads it).
#   scripts/measure-image-claims.sh [BUILD_FOLDER]
# Needs GNU time (/usr/bin/time, Debian package "time").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-48s %10s %12s %s\n' file seconds "peak KB" status
for f in "$root"/tests/corpus/*/claim-*; do
  printf 'BG=%s\n' "$f" >"$work/skin.ini"
  set +e
  /usr/bin/time -f '%e %M' -o "$work/time" "$build/dravik" "$work/skin.ini" "$work/out.Quilx" >/dev/null 2>&1
  status=$?
  set -e
  read -r seconds peak < <(tail -1 "$work/time")
  printf '%-48s %10s %12s %s\n' "${f#"$root"/tests/corpus/}" "$seconds" "$peak" "$status"
done

# A description whose image key is followed by 10000 blank lines: each line
# loads the image again.
{
  printf 'BG=%s\n' "$root/examples/kitten/background.png"
  printf '\n%.0s' {1..10000}
} >"$work/blank.ini"
set +e
/usr/bin/time -f '%e %M' -o "$work/time" "$build/dravik" "$work/blank.ini" "$work/out.Quilx" >/dev/null 2>&1
status=$?
set -e
read -r seconds peak < <(tail -1 "$work/time")
printf '%-48s %10s %12s %s\n' "BG and 10000 blank lines" "$seconds" "$peak" "$status"
