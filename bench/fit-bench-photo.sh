#!/usr/bin/env bash
# Photographs as cameras and wallpapers make them, through dravik-fit
# (called by bench/fit-bench.sh): a 48-megapixel JPEG (8000x6000) and a
# 9-megapixel PNG (3680x2456), made at bench time by upscaling a photo that
# Debian ships (mate-backgrounds). Each is fitted as a background, the skin
# is compiled with dravik and checked with dravik-check; the JPEG's peak
# memory (GNU time's maximum resident size) must stay within 64 MB.
#
#   bench/fit-bench-photo.sh BUILD_FOLDER
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
[ -r "$photo" ] || { echo "fit-bench-photo: $photo is missing (mate-backgrounds)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/convert "$photo" -resize '8000x6000!' -quality 92 "$scratch/camera.jpg"
/usr/bin/convert "$photo" -resize '3680x2456!' "$scratch/wallpaper.png"
cp "$root/examples/kitten/playfield.png" "$scratch/pf.png"

status=0
printf "%-14s %10s %10s %9s %8s %8s\n" "photo" "pixels" "file MB" "peak MB" "compile" "check"
for name in camera.jpg wallpaper.png; do
  printf 'BG=%s\nPF=pf.png\n' "$name" > "$scratch/photo.ini"
  rm -rf "$scratch/out"
  if ! (cd "$scratch" && /usr/bin/time -f '%M' -o time.txt "$build/dravik-fit" photo.ini out > fit.log 2>&1); then
    echo "fit-bench-photo: dravik-fit failed on $name:" >&2; cat "$scratch/fit.log" >&2; status=1; continue
  fi
  peak_kb=$(tail -1 "$scratch/time.txt")
  size=$(/usr/bin/identify -format '%wx%h' "$scratch/$name")
  bytes=$(stat -c %s "$scratch/$name")
  compiled=ok
  (cd "$scratch/out" && "$build/dravik" photo.ini photo.Quilx > ../compile.log 2>&1) || { compiled=FAILED; status=1; }
  checked=ok
  (cd "$scratch/out" && "$build/dravik-check" photo.ini > ../check.log 2>&1) || { checked=FAILED; status=1; }
  awk -v n="$name" -v s="$size" -v b="$bytes" -v k="$peak_kb" -v c="$compiled" -v d="$checked" \
    'BEGIN { printf "%-14s %10s %10.1f %9.1f %8s %8s\n", n, s, b / 1048576, k / 1024, c, d }' 
  if [ "$name" = camera.jpg ] && [ "$peak_kb" -gt $((64 * 1024)) ]; then
    echo "  goal missed: the 48-megapixel JPEG took ${peak_kb} kB (goal 64 MB)"; status=1
  fi
done
[ $status -eq 0 ] && echo "fit-bench-photo: PASSED" || echo "fit-bench-photo: FAILED"
exit $status
