#!/usr/bin/env bash
# The stable-refit measure of dravik-fit (part of make fit-bench): a skin
# made of a photograph is fitted, one cell of its playfield is repainted,
# and the new art is fitted twice, fresh and with --like the first fit.
# Goals: at least 90% of all palette entries of the first fit are entries
# again after the refit, and its mean error (CIEDE2000 as shown, weighted
# by each region's pixels) is within 2% of the fresh fit's.
#
# The entries are counted independently of dravik-fit: dravik-preview
# --palettes lists each compiled skin's entries in 8-bit colours, which the
# brightening curve, worked out here, turns back into the console's colours.
#
#   bench/fit-bench-refit.sh [BUILD_FOLDER]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
DRAVIK_EXTRA_PACKAGES="imagemagick mate-backgrounds python3" "$root/scripts/install-deps.sh"
for p in dravik-fit dravik-fit-measure dravik dravik-preview; do
  [ -x "$build/$p" ] || { echo "fit-bench-refit: $build/$p is missing; build first" >&2; exit 1; }
done
convert=/usr/bin/convert
photos=/usr/share/backgrounds/mate/nature
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

regions=(outer inner H-blocks R-blocks Bomb swept-block sweeper digits)
stems=(outer-background inner-background h-blocks r-blocks bomb swept-block sweeper digits)

# The console's colours of a compiled skin's palettes, one line a region:
# "stem 15-bit 15-bit ..." (the transparent entry 0 of a sprite left out).
shown_entries() {
  local skin=$1 out=$2
  "$build/dravik-preview" --palettes "$out.pal" "$skin" >/dev/null
  python3 - "$out.pal" "${stems[@]}" > "$out" <<'EOF'
import math, sys
folder, stems = sys.argv[1], sys.argv[2:]
def curve(v):
    return (v + math.isqrt(256 * v)) >> 4
for i, stem in enumerate(stems):
    lines = [l.strip() for l in open(f"{folder}/{stem}.hex") if l.strip()]
    if i >= 2:
        lines = lines[1:]
    shown = sorted({curve(int(h[0:2], 16)) | curve(int(h[2:4], 16)) << 5 | curve(int(h[4:6], 16)) << 10 for h in lines})
    print(stem, *shown)
EOF
}

# The pixel-weighted mean error of a fit of the art in $1 written to $2.
mean_error() {
  local src=$1 fit=$2 total=0
  mkdir -p "$fit/regions"
  "$build/dravik-fit-measure" split "$fit/background.png" "$fit/inner.png" "$fit/playfield.png" "$fit/regions"
  for r in "${regions[@]}"; do
    read -r m _ _ < <("$build/dravik-fit-measure" error "$src/$r.png" "$fit/regions/$r.png")
    echo "$r $m"
  done | awk '{ w = ($1 == "outer") ? 15360 : ($1 == "inner") ? 23040 : ($1 == "H-blocks" || $1 == "R-blocks") ? 2304 : ($1 == "digits") ? 1440 : ($1 == "sweeper") ? 288 : 144; s += $2 * w; W += w } END { printf "%.4f\n", s / W }'
}

# fresh-kept%: the share a fresh fit of the new art keeps, for comparison
# (the regions whose art is unchanged come out the same either way);
# H-like/fresh/all: the repainted region's entries kept by each.
printf '%-20s %9s %9s %9s %12s %15s %9s %9s %9s\n' source entries kept kept% fresh-kept% H-like/fresh/all fresh like like/fresh | tee "$scratch/table"
status=0
for f in Aqua Dune Garden LadyBird RainDrops Storm Wood YellowFlower; do
  skin="$scratch/$f"
  mkdir -p "$skin/v2"
  "$convert" "$photos/$f.jpg" -resize '240x160^' -gravity center -extent 240x160 "PNG24:$skin/bg.png"
  "$convert" "$photos/$f.jpg" -gravity center -crop 50%x50%+0+0 +repage -resize '192x120^' -gravity center -extent 192x120 "PNG24:$skin/inner.png"
  "$convert" "$photos/$f.jpg" -flop -resize '192x120^' -gravity center -extent 192x120 "PNG24:$skin/pf.png"
  printf 'BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n' > "$skin/skin.ini"
  (cd "$skin" && "$build/dravik-fit" skin.ini first >/dev/null && cd first && "$build/dravik" skin.ini x.Quilx)
  # Repaint H block 0 (grid column 6, row 4): a red cell with a cyan square.
  cp "$skin/bg.png" "$skin/inner.png" "$skin/skin.ini" "$skin/v2/"
  "$convert" "$skin/pf.png" -fill '#d02040' -draw 'rectangle 72,48 83,59' -fill '#20e0f0' -draw 'rectangle 75,51 80,56' "PNG24:$skin/v2/pf.png"
  (cd "$skin/v2" && "$build/dravik-fit" skin.ini fresh >/dev/null && cd fresh && "$build/dravik" skin.ini x.Quilx)
  (cd "$skin/v2" && "$build/dravik-fit" --like ../first skin.ini like >/dev/null && cd like && "$build/dravik" skin.ini x.Quilx)
  shown_entries "$skin/first/x.Quilx" "$skin/first.entries"
  shown_entries "$skin/v2/like/x.Quilx" "$skin/like.entries"
  shown_entries "$skin/v2/fresh/x.Quilx" "$skin/fresh.entries"
  read -r total kept fresh_kept h_kept < <(python3 - "$skin/first.entries" "$skin/like.entries" "$skin/fresh.entries" <<'EOF'
import sys
a, b, c = ({l.split()[0]: set(l.split()[1:]) for l in open(p)} for p in sys.argv[1:4])
print(sum(len(v) for v in a.values()), sum(len(v & b[k]) for k, v in a.items()), sum(len(v & c[k]) for k, v in a.items()),
      f"{len(a['h-blocks'] & b['h-blocks'])}/{len(a['h-blocks'] & c['h-blocks'])}/{len(a['h-blocks'])}")
EOF
)
  mkdir -p "$skin/src"
  "$build/dravik-fit-measure" split "$skin/v2/bg.png" "$skin/v2/inner.png" "$skin/v2/pf.png" "$skin/src"
  fresh=$(mean_error "$skin/src" "$skin/v2/fresh")
  like=$(mean_error "$skin/src" "$skin/v2/like")
  read -r share fresh_share ratio < <(awk -v t="$total" -v k="$kept" -v q="$fresh_kept" -v f="$fresh" -v l="$like" 'BEGIN { printf "%.1f %.1f %.4f\n", 100 * k / t, 100 * q / t, l / f }')
  printf '%-20s %9d %9d %8.1f%% %11.1f%% %15s %9.3f %9.3f %9.4f\n' "photo-$f" "$total" "$kept" "$share" "$fresh_share" "$h_kept" "$fresh" "$like" "$ratio" | tee -a "$scratch/table"
  if awk -v s="$share" 'BEGIN { exit !(s < 90) }'; then echo "  goal missed: photo-$f keeps $share% of its entries (goal 90%)"; status=1; fi
  if awk -v r="$ratio" 'BEGIN { exit !(r > 1.02) }'; then echo "  goal missed: photo-$f errs $ratio times the fresh fit (goal 1.02)"; status=1; fi
done
if [ $status -ne 0 ]; then echo "fit-bench-refit: FAILED"; else echo "fit-bench-refit: PASSED"; fi
exit $status
