#!/usr/bin/env bash
# The quality benchmark of dravik-fit (make fit-bench). Builds a corpus of
# skins from pictures it makes or that Debian ships, fits each with
# dravik-fit and with two baselines under the same limits, region by region:
#   pngquant (dithering off) and ImageMagick -colors N +dither,
# their palettes then passed through the console's colour curve (the error
# is measured as the console shows both pictures); when the two background
# palettes of a baseline together hold more than 31 colours, its inner
# background is redone at 15. Errors are CIEDE2000 of the colours as shown.
# Goals: photographs and gradients, mean error at least 25% below the better
# baseline over the class and every source at least 12% below it; pixel art
# at most 40 colours over a limit keeps at least 90% of its pixels exact.
# Features: per source, no more areas of distinct colour lost than the
# better baseline loses, and a worst move no more than its worst plus 1
# (see below).
# Dither: the error of each dither after a little blur, on photographs
# below no dither's and on pixel art no larger; and the specks each leaves
# (reported).
# Speed: the user CPU time of each dravik-fit run (the least of three), at
# most 0.5 s, without dither and with each; and instructions (callgrind) at
# most 0.8 times those of pngquant --speed 1 on the photograph skin (Garden)
# and the noise skin.
# Then the stable-refit measure (bench/fit-bench-refit.sh).
#
#   bench/fit-bench.sh [BUILD_FOLDER]
# FIT_BENCH_KEEP=FOLDER keeps every skin there (sources, results, the
# regions as measured), with a picture of each region's features as
# dravik-fit keeps and loses them (features-REGION.png), to look at.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
DRAVIK_EXTRA_PACKAGES="imagemagick pngquant mate-backgrounds time valgrind" "$root/scripts/install-deps.sh"

fit="$build/dravik-fit"
measure="$build/dravik-fit-measure"
for p in "$fit" "$measure" "$build/dravik"; do
  [ -x "$p" ] || { echo "fit-bench: $p is missing; build first (make fit-bench does)" >&2; exit 1; }
done
convert=/usr/bin/convert
photos=/usr/share/backgrounds/mate

if [ -n "${FIT_BENCH_KEEP:-}" ]; then
  if [ -e "$FIT_BENCH_KEEP" ] && [ -n "$(ls -A "$FIT_BENCH_KEEP")" ]; then
    echo "fit-bench: $FIT_BENCH_KEEP is not empty; name a new or empty folder for FIT_BENCH_KEEP" >&2
    exit 1
  fi
  mkdir -p "$FIT_BENCH_KEEP"
  scratch=$(cd "$FIT_BENCH_KEEP" && pwd)
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi
corpus="$scratch/corpus"
mkdir -p "$corpus"

# make_source NAME CLASS IM-ARGS...: a 480x320 picture from ImageMagick.
# DRAVIK_FIT_BENCH_ONLY, when set, is a pattern (grep -E) of the sources to
# run, for a quick look while working; the goals are judged on all of them.
sources=()
wanted() { [ -z "${DRAVIK_FIT_BENCH_ONLY:-}" ] || grep -qE "$DRAVIK_FIT_BENCH_ONLY" <<< "$1"; }
add_source() {
  local name=$1 class=$2
  shift 2
  wanted "$name" || return 0
  "$convert" "$@" -resize '480x320^' -gravity center -extent 480x320 -depth 8 -type TrueColor "PNG24:$corpus/$name.png"
  sources+=("$name:$class")
}

for f in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings Wood YellowFlower; do
  add_source "photo-$f" photo "$photos/nature/$f.jpg"
done
add_source photo-Elephants photo "$photos/abstract/Elephants.jpg"
add_source photo-GreenTraditional photo "$photos/desktop/GreenTraditional.jpg"
for b in rose logo wizard granite; do add_source "builtin-$b" builtin "$b:"; done
add_source gradient-linear gradient -size 480x320 gradient:navy-orange
add_source gradient-radial gradient -size 480x320 radial-gradient:white-darkgreen
add_source gradient-plasma gradient -size 480x320 -seed 4 plasma:fractal -blur 0x12
add_source noise-random noise -size 480x320 -seed 7 xc: +noise Random
# Pixel art as it is drawn: a scene of flat, outlined shapes in 12 colours
# that cover nearly every pixel, and 5, 18 or 44 rare colours on a few
# pixels each (blends, highlights, shadows), so 17, 30 and 56 colours in
# all: 1, 14 and 40 over the limit of 16 (bench/fit-bench-pixelart.sh).
for n in 17 30 56; do
  wanted "pixelart-$n" || continue
  "$root/bench/fit-bench-pixelart.sh" "$n" $((n - 12)) "$corpus/pixelart-$n.png"
  sources+=("pixelart-$n:pixelart")
done

regions=(outer inner H-blocks R-blocks Bomb swept-block sweeper digits)
limit_of() { case $1 in outer | inner) echo 16 ;; *) echo 15 ;; esac; }
# How a region's measured picture lies on the screen (for its features, and
# the blur and specks of the dithers).
layout_of() { case $1 in outer) echo frame ;; inner) echo plain ;; *) echo cells ;; esac; }

# baseline_colors TOOL N IN OUT
reduce() {
  local tool=$1 n=$2 in=$3 out=$4
  if [ "$tool" = pngquant ]; then
    # pngquant refuses when the quality it wants is out of reach; none is asked.
    pngquant --nofs --speed 1 --force --output "$out" "$n" -- "$in" 2>/dev/null || cp "$in" "$out"
    "$convert" "$out" -depth 8 -type TrueColor "PNG24:$out"
  else
    "$convert" "$in" +dither -colors "$n" -depth 8 -type TrueColor "PNG24:$out"
  fi
}

printf '%-24s %-9s %-11s %8s %8s %8s %8s %8s %8s %7s %6s\n' source class region fit-mean fit-p95 pq-mean pq-p95 im-mean im-p95 exact% cpu-s > "$scratch/table"
worst_cpu=0
worst_dither_cpu=0
for entry in "${sources[@]}"; do
  name=${entry%%:*}
  class=${entry##*:}
  skin="$scratch/skins/$name"
  mkdir -p "$skin"
  "$convert" "$corpus/$name.png" -resize '240x160^' -gravity center -extent 240x160 "PNG24:$skin/bg.png"
  "$convert" "$corpus/$name.png" -gravity center -crop 50%x50%+0+0 +repage -resize '192x120^' -gravity center -extent 192x120 "PNG24:$skin/inner.png"
  "$convert" "$corpus/$name.png" -flop -resize '192x120^' -gravity center -extent 192x120 "PNG24:$skin/pf.png"
  if [ "$class" = pixelart ]; then
    # Pixel art is scaled by picking pixels, so that its colours stay its own.
    "$convert" "$corpus/$name.png" -filter point -resize '240x160^' -gravity center -extent 240x160 "PNG24:$skin/bg.png"
    "$convert" "$corpus/$name.png" -filter point -gravity center -crop 50%x50%+0+0 +repage -resize '192x120^' -gravity center -extent 192x120 "PNG24:$skin/inner.png"
    "$convert" "$corpus/$name.png" -filter point -flop -resize '192x120^' -gravity center -extent 192x120 "PNG24:$skin/pf.png"
  fi
  printf 'BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n' > "$skin/skin.ini"
  # The least user CPU time of three runs: the work itself, with what other
  # processes of a busy machine add to a run left out.
  cpu=
  for run in 1 2 3; do
    rm -rf "$skin/out"
    t=$( { cd "$skin" && /usr/bin/time -f '%U' "$fit" skin.ini out >/dev/null; } 2>&1 | tail -1)
    cpu=$(awk -v a="$t" -v b="${cpu:-$t}" 'BEGIN { print (a < b) ? a : b }')
  done
  (cd "$skin/out" && "$build/dravik" skin.ini x.Quilx) > "$skin/dravik.log"
  if [ -s "$skin/dravik.log" ]; then echo "fit-bench: dravik printed messages for $name" >&2; cat "$skin/dravik.log" >&2; exit 1; fi
  worst_cpu=$(awk -v a="$cpu" -v b="$worst_cpu" 'BEGIN { print (a > b) ? a : b }')
  mkdir -p "$skin/src" "$skin/fit" "$skin/pq" "$skin/im"
  "$measure" split "$skin/bg.png" "$skin/inner.png" "$skin/pf.png" "$skin/src"
  "$measure" split "$skin/out/background.png" "$skin/out/inner.png" "$skin/out/playfield.png" "$skin/fit"
  # The dithers, for the error as the eye sees it (blurred a little).
  for mode in ordered diffusion; do
    cpu=
    for run in 1 2 3; do
      rm -rf "$skin/out-$mode"
      t=$( { cd "$skin" && /usr/bin/time -f '%U' "$fit" --dither "$mode" skin.ini "out-$mode" >/dev/null; } 2>&1 | tail -1)
      cpu=$(awk -v a="$t" -v b="${cpu:-$t}" 'BEGIN { print (a < b) ? a : b }')
    done
    worst_dither_cpu=$(awk -v a="$cpu" -v b="$worst_dither_cpu" 'BEGIN { print (a > b) ? a : b }')
    mkdir -p "$skin/$mode"
    "$measure" split "$skin/out-$mode/background.png" "$skin/out-$mode/inner.png" "$skin/out-$mode/playfield.png" "$skin/$mode"
  done
  for tool in pq im; do
    for r in "${regions[@]}"; do
      reduce "$([ $tool = pq ] && echo pngquant || echo im)" "$(limit_of "$r")" "$skin/src/$r.png" "$skin/$tool/$r.png"
    done
    read -r _ _ both < <("$measure" colors "$skin/$tool/outer.png" "$skin/$tool/inner.png")
    if [ "$both" -gt 31 ]; then
      reduce "$([ $tool = pq ] && echo pngquant || echo im)" 15 "$skin/src/inner.png" "$skin/$tool/inner.png"
    fi
  done
  for r in "${regions[@]}"; do
    read -r fm fp fx < <("$measure" error "$skin/src/$r.png" "$skin/fit/$r.png")
    read -r pm pp _ < <("$measure" error "$skin/src/$r.png" "$skin/pq/$r.png")
    read -r im ip _ < <("$measure" error "$skin/src/$r.png" "$skin/im/$r.png")
    printf '%-24s %-9s %-11s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %7.1f %6s\n' "$name" "$class" "$r" "$fm" "$fp" "$pm" "$pp" "$im" "$ip" "$(awk -v x="$fx" 'BEGIN { print x * 100 }')" "$cpu" >> "$scratch/table"
    layout=$(layout_of "$r")
    read -r found fl fw < <("$measure" features "$layout" "$skin/src/$r.png" "$skin/fit/$r.png" \
      ${FIT_BENCH_KEEP:+"$skin/features-$r.png"})
    read -r _ pl pw < <("$measure" features "$layout" "$skin/src/$r.png" "$skin/pq/$r.png")
    read -r _ il iw < <("$measure" features "$layout" "$skin/src/$r.png" "$skin/im/$r.png")
    echo "$name $class $r $found $fl $fw $pl $pw $il $iw" >> "$scratch/features"
    echo "$name $class $r $("$measure" blurred "$layout" "$skin/src/$r.png" "$skin/fit/$r.png")" \
      "$("$measure" blurred "$layout" "$skin/src/$r.png" "$skin/ordered/$r.png")" \
      "$("$measure" blurred "$layout" "$skin/src/$r.png" "$skin/diffusion/$r.png")" \
      "$("$measure" specks "$layout" "$skin/src/$r.png" "$skin/fit/$r.png")" \
      "$("$measure" specks "$layout" "$skin/src/$r.png" "$skin/ordered/$r.png")" \
      "$("$measure" specks "$layout" "$skin/src/$r.png" "$skin/diffusion/$r.png")" >> "$scratch/dither"
    if [ "$class" = pixelart ]; then
      # The transparent colour of a sprite strip is one of its 16.
      echo "$name $r $fx $("$measure" ceiling "$skin/src/$r.png" 16)" >> "$scratch/ceiling"
    fi
  done
done

# Per source (the pixel-weighted mean over its regions) and per class.
awk -v worst_cpu="$worst_cpu" '
  NR == 1 { next }
  {
    # Weights: the pixels of each region.
    w = ($3 == "outer") ? 15360 : ($3 == "inner") ? 23040 : ($3 == "H-blocks" || $3 == "R-blocks") ? 2304 : ($3 == "digits") ? 1440 : ($3 == "sweeper") ? 288 : 144
    s = $1; c[s] = $2; W[s] += w; CPU[s] = $11
    F[s] += $4 * w; FP[s] += $5 * w; P[s] += $6 * w; PP[s] += $7 * w; I[s] += $8 * w; IP[s] += $9 * w; X[s] += $10 * w
    if (!(s in seen)) { seen[s] = 1; order[++n] = s }
  }
  END {
    printf "%-24s %-9s %8s %8s %8s %8s %8s %8s %8s %7s %6s\n", "source", "class", "fit", "fit-p95", "pngquant", "pq-p95", "magick", "im-p95", "vs-best", "exact%", "cpu-s"
    fail = 0
    for (k = 1; k <= n; ++k) {
      s = order[k]; f = F[s] / W[s]; p = P[s] / W[s]; i = I[s] / W[s]; b = (p < i) ? p : i
      gain = (b > 0) ? 100 * (1 - f / b) : 0
      printf "%-24s %-9s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %7.1f%% %7.1f %6.2f\n", s, c[s], f, FP[s] / W[s], p, PP[s] / W[s], i, IP[s] / W[s], gain, X[s] / W[s], CPU[s]
      cl = c[s]; CF[cl] += f; CP[cl] += p; CI[cl] += i; CB[cl] += b; CN[cl]++
      if ((cl == "photo" || cl == "gradient") && gain < 12) { bad[++nb] = s " is only " sprintf("%.1f", gain) "% below the better baseline (goal 12%)" }
      if (cl == "pixelart" && X[s] / W[s] < 90) { bad[++nb] = s " keeps " sprintf("%.1f", X[s] / W[s]) "% of pixels exact (goal 90%)" }
    }
    print ""
    printf "%-10s %8s %8s %8s %9s\n", "class", "fit", "pngquant", "magick", "vs-best"
    for (cl in CN) {
      g = 100 * (1 - CF[cl] / CB[cl])
      printf "%-10s %8.3f %8.3f %8.3f %8.1f%%\n", cl, CF[cl] / CN[cl], CP[cl] / CN[cl], CI[cl] / CN[cl], g
      if ((cl == "photo" || cl == "gradient") && g < 25) { bad[++nb] = cl " class mean only " sprintf("%.1f", g) "% below the better baseline (goal 25%)" }
    }
    print ""
    printf "speed: the slowest dravik-fit run took %.2f s of user CPU (goal 0.5 s)\n", worst_cpu
    if (worst_cpu > 0.5) bad[++nb] = "slowest run " worst_cpu " s of CPU (goal 0.5 s)"
    for (k = 1; k <= nb; ++k) print "  goal missed: " bad[k]
    if (nb > 0) { print "fit-bench: FAILED"; exit 1 }
    print "fit-bench: PASSED"
  }' "$scratch/table" | tee "$scratch/summary" || status=$?
if [ -n "${DRAVIK_FIT_BENCH_TABLE:-}" ]; then cp "$scratch/table" "$DRAVIK_FIT_BENCH_TABLE"; fi
# Features (dravik-fit-measure features): areas of at least 6 pixels whose
# colour stands apart from every area beside them on the screen (a cell's
# neighbours are in the cell), lost when their mean colour moves by more
# than 10; per source the features, those each tool loses and each tool's
# worst move. Goals: no more lost than the better baseline (the one that
# loses fewer; of equals, the smaller worst), and a worst no more than the
# better baseline's plus 1.
echo
awk '
  {
    s = $1; if (!(s in seen)) { seen[s] = 1; order[++n] = s }
    F[s] += $4; FL[s] += $5; PL[s] += $7; IL[s] += $9
    if ($6 > FW[s]) FW[s] = $6; if ($8 > PW[s]) PW[s] = $8; if ($10 > IW[s]) IW[s] = $10
  }
  END {
    printf "%-24s %8s %8s %8s %8s %8s %8s %8s\n", "source", "features", "fit-lost", "pq-lost", "im-lost", "fit-worst", "pq-worst", "im-worst"
    for (k = 1; k <= n; ++k) {
      s = order[k]
      printf "%-24s %8d %8d %8d %8d %8.2f %8.2f %8.2f\n", s, F[s], FL[s], PL[s], IL[s], FW[s], PW[s], IW[s]
      bl = PL[s]; bw = PW[s]
      if (IL[s] < bl || (IL[s] == bl && IW[s] < bw)) { bl = IL[s]; bw = IW[s] }
      if (FL[s] > bl) { printf "  feature goal not met: %s loses %d features, the better baseline %d\n", s, FL[s], bl; bad = 1 }
      if (FW[s] > bw + 1) { printf "  feature goal not met: %s worst feature moves %.2f, the better baseline %.2f\n", s, FW[s], bw; bad = 1 }
    }
    exit bad
  }' "$scratch/features" || status=1

# Dither: the mean error of each mode after a little blur (3x3 binomial),
# pixel-weighted over the regions, over pixels side by side on the screen.
# Goals: on photographs both dithers below no dither; on pixel art neither
# above it. Then the specks of each mode (dravik-fit-measure specks: dots
# that none of the pixels around them match and that stand out more than
# the source does there), summed over the regions, reported; and the
# slowest dithered run.
echo
awk -v worst_cpu="$worst_dither_cpu" '
  {
    w = ($3 == "outer") ? 15360 : ($3 == "inner") ? 23040 : ($3 == "H-blocks" || $3 == "R-blocks") ? 2304 : ($3 == "digits") ? 1440 : ($3 == "sweeper") ? 288 : 144
    s = $1; c[s] = $2; if (!(s in seen)) { seen[s] = 1; order[++n] = s }
    N[s] += $4 * w; O[s] += $5 * w; D[s] += $6 * w; W[s] += w
    SN[s] += $7; SO[s] += $8; SD[s] += $9
  }
  END {
    bad = 0
    printf "%-24s %-9s %9s %9s %9s\n", "source", "class", "blur-none", "blur-ord", "blur-diff"
    for (k = 1; k <= n; ++k) {
      s = order[k]; none = N[s] / W[s]; ord = O[s] / W[s]; dif = D[s] / W[s]
      printf "%-24s %-9s %9.4f %9.4f %9.4f\n", s, c[s], none, ord, dif
      if (c[s] == "photo" && ord >= none) { printf "  dither goal not met: %s ordered %.4f, none %.4f\n", s, ord, none; bad = 1 }
      if (c[s] == "photo" && dif >= none) { printf "  dither goal not met: %s diffusion %.4f, none %.4f\n", s, dif, none; bad = 1 }
      if (c[s] == "pixelart" && ord > none) { printf "  dither goal not met: %s ordered %.4f, none %.4f\n", s, ord, none; bad = 1 }
      if (c[s] == "pixelart" && dif > none) { printf "  dither goal not met: %s diffusion %.4f, none %.4f\n", s, dif, none; bad = 1 }
    }
    print ""
    printf "%-24s %-9s %9s %9s %9s\n", "source", "class", "specks", "spk-ord", "spk-diff"
    for (k = 1; k <= n; ++k) {
      s = order[k]
      printf "%-24s %-9s %9d %9d %9d\n", s, c[s], SN[s], SO[s], SD[s]
    }
    print ""
    printf "speed: the slowest dithered dravik-fit run took %.2f s of user CPU (goal 0.5 s)\n", worst_cpu
    if (worst_cpu > 0.5) { print "  goal missed: slowest dithered run " worst_cpu " s of CPU (goal 0.5 s)"; bad = 1 }
    exit bad
  }' "$scratch/dither" || status=1

# Pixel art: the pixels kept exact against the most any palette keeps (the
# 16 most used shown colours of each region), pixel-weighted over the
# regions. Goal: at least 98% of that ceiling on every source.
if [ -s "$scratch/ceiling" ]; then
  echo
  awk '
    {
      w = ($2 == "outer") ? 15360 : ($2 == "inner") ? 23040 : ($2 == "H-blocks" || $2 == "R-blocks") ? 2304 : ($2 == "digits") ? 1440 : ($2 == "sweeper") ? 288 : 144
      s = $1; if (!(s in seen)) { seen[s] = 1; order[++n] = s }
      X[s] += $3 * w; C[s] += $4 * w; W[s] += w
    }
    END {
      printf "%-24s %8s %9s %9s\n", "source", "exact%", "ceiling%", "of-best%"
      bad = 0
      for (k = 1; k <= n; ++k) {
        s = order[k]; share = (C[s] > 0) ? 100 * X[s] / C[s] : 100
        printf "%-24s %8.2f %9.2f %9.2f\n", s, 100 * X[s] / W[s], 100 * C[s] / W[s], share
        if (share < 98) { printf "  goal missed: %s keeps %.2f%% of what the best palette keeps exact (goal 98%%)\n", s, share; bad = 1 }
      }
      exit bad
    }' "$scratch/ceiling" || status=1
fi

# Instructions (callgrind, exact and repeatable) against pngquant at its
# best setting (--speed 1, one thread, no dithering, as dravik-fit's
# default) reducing the same three images to 16 colours each, on the
# photograph skin and the noise skin. Goal: at most 0.8 times pngquant's.
instructions() {
  local out="$scratch/callgrind.out"
  rm -f "$out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$scratch/valgrind.log" || {
    cat "$scratch/valgrind.log" >&2
    return 1
  }
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
echo
printf '%-24s %16s %16s %7s\n' skin dravik-fit-Ir pngquant-Ir ratio
for name in photo-Garden noise-random; do
  skin="$scratch/skins/$name"
  [ -d "$skin" ] || continue
  rm -rf "$skin/ir-out"
  fit_ir=$(cd "$skin" && instructions "$fit" skin.ini ir-out) || { echo "fit-bench: callgrind failed on dravik-fit, $name" >&2; exit 1; }
  pq_ir=0
  for image in bg inner pf; do
    n=$(OMP_NUM_THREADS=1 instructions pngquant --nofs --speed 1 --force --output "$scratch/pq-$image.png" 16 -- "$skin/$image.png") ||
      { echo "fit-bench: callgrind failed on pngquant, $name" >&2; exit 1; }
    pq_ir=$((pq_ir + n))
  done
  ratio=$(awk -v f="$fit_ir" -v p="$pq_ir" 'BEGIN { printf "%.3f", f / p }')
  printf '%-24s %16s %16s %7s\n' "$name" "$fit_ir" "$pq_ir" "$ratio"
  if awk -v r="$ratio" 'BEGIN { exit !(r > 0.8) }'; then
    echo "  goal missed: $name: dravik-fit takes $ratio times pngquant's instructions (goal 0.8)"
    status=1
  fi
done

# Camera and wallpaper photographs: memory and a skin that compiles.
echo
"$root/bench/fit-bench-photo.sh" "$build" || status=1
# Refits with --like keep the previous palettes (bench/fit-bench-refit.sh).
echo
"$root/bench/fit-bench-refit.sh" "$build" || status=1
echo
if [ "${status:-0}" = 0 ]; then echo "fit-bench: every goal met"; else echo "fit-bench: FAILED: a goal above was missed"; fi
exit ${status:-0}
