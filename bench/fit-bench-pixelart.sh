#!/usr/bin/env bash
# Draws one pixel-art picture for make fit-bench, the way pixel art is made:
# a scene of flat-shaded shapes with dark outlines, drawn without
# anti-aliasing at 120x80 in a fixed set of 12 colours, then a number of
# rare colours, each on 3 to 12 scattered art pixels: blends of two of the
# scene's colours (anti-aliasing), lighter shades (highlights) or darker
# ones (shadow noise). The picture is scaled to 480x320 by repeating
# pixels, so every colour stays as drawn.
#
#   bench/fit-bench-pixelart.sh SEED RARE OUT.png
# Writes OUT.png with exactly 12 + RARE colours (it checks).
set -euo pipefail
seed=$1 rare=$2 out=$3
convert=/usr/bin/convert
mvg=$(mktemp)
trap 'rm -f "$mvg"' EXIT

awk -v seed="$seed" -v rare="$rare" '
  function rnd(n) { return int(rand() * n) }
  function hex(r, g, b) { return sprintf("#%02X%02X%02X", r, g, b) }
  BEGIN {
    srand(seed)
    # The scene colours: sky, far sky, sun, cloud, grass, dark grass, trunk,
    # leaves, wall, roof, window, outline.
    split("135 196 235|96 160 220|250 214 64|244 244 244|92 176 72|60 128 52|120 78 40|40 140 60|208 92 72|132 44 44|252 236 150|28 24 36", c, "|")
    for (i = 1; i <= 12; ++i) { split(c[i], v, " "); R[i] = v[1]; G[i] = v[2]; B[i] = v[3]; used[hex(R[i], G[i], B[i])] = 1 }
    col = 0
    printf "fill %s rectangle 0,0 119,25\n", hex(R[2], G[2], B[2])
    printf "fill %s rectangle 0,26 119,52\n", hex(R[1], G[1], B[1])
    printf "stroke %s stroke-width 1\n", hex(R[12], G[12], B[12])
    sx = 10 + rnd(90); printf "fill %s circle %d,14 %d,%d\n", hex(R[3], G[3], B[3]), sx, sx + 7, 14
    for (k = 0; k < 3; ++k) { x = rnd(100); y = 6 + rnd(20); printf "fill %s ellipse %d,%d 9,4 0,360\n", hex(R[4], G[4], B[4]), x, y }
    printf "fill %s rectangle -1,53 120,80\n", hex(R[5], G[5], B[5])
    for (k = 0; k < 6; ++k) { x = rnd(110); y = 58 + rnd(18); printf "fill %s ellipse %d,%d 6,2 0,360\n", hex(R[6], G[6], B[6]), x, y }
    for (k = 0; k < 4; ++k) {
      x = 4 + rnd(108)
      printf "fill %s rectangle %d,44 %d,60\n", hex(R[7], G[7], B[7]), x, x + 3
      printf "fill %s circle %d,38 %d,38\n", hex(R[8], G[8], B[8]), x + 1, x + 8
    }
    for (k = 0; k < 2; ++k) {
      x = 8 + rnd(90)
      printf "fill %s rectangle %d,42 %d,62\n", hex(R[9], G[9], B[9]), x, x + 18
      printf "fill %s polygon %d,42 %d,30 %d,42\n", hex(R[10], G[10], B[10]), x - 3, x + 9, x + 21
      printf "fill %s rectangle %d,47 %d,52\n", hex(R[11], G[11], B[11]), x + 4, x + 8
      printf "fill %s rectangle %d,54 %d,62\n", hex(R[12], G[12], B[12]), x + 11, x + 15
    }
    # The rare colours, as single points without outline.
    printf "stroke none\n"
    n = 0
    while (n < rare) {
      a = 1 + rnd(12); b = 1 + rnd(12); kind = rnd(3)
      if (kind == 0) { f = 0.3 + rand() * 0.4; r = int(R[a] * f + R[b] * (1 - f)); g = int(G[a] * f + G[b] * (1 - f)); bb = int(B[a] * f + B[b] * (1 - f)) }
      else if (kind == 1) { f = 0.15 + rand() * 0.3; r = int(R[a] + (255 - R[a]) * f); g = int(G[a] + (255 - G[a]) * f); bb = int(B[a] + (255 - B[a]) * f) }
      else { f = 0.6 + rand() * 0.3; r = int(R[a] * f); g = int(G[a] * f); bb = int(B[a] * f) }
      h = hex(r, g, bb)
      if (h in used) continue
      used[h] = 1; ++n
      for (k = 3 + rnd(10); k > 0; --k) printf "fill %s point %d,%d\n", h, rnd(120), rnd(80)
    }
  }' > "$mvg"

"$convert" -size 120x80 xc:black +antialias -draw "$(cat "$mvg")" -filter point -scale 400% -depth 8 -type TrueColor "PNG24:$out"
got=$("$convert" "$out" -format %k info:)
if [ "$got" != $((12 + rare)) ]; then
  echo "fit-bench-pixelart: $out has $got colours, not $((12 + rare)) (a point covered another)" >&2
  exit 1
fi
