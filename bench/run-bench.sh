#!/usr/bin/env bash
# Measures a whole dravik run against the floor (dravik-bench-floor: start
# Allegro and decode the same three images, nothing else) on the example skin
# and on the worst-case skin, and checks the limits:
#   instructions (callgrind, exact and repeatable): dravik <= 1.25 x floor
#   peak memory (/usr/bin/time -v, maximum resident set): dravik <= floor + 2 MB
# Wall time is the median of repeated runs, for information only.
#
#   bench/run-bench.sh [BUILD_FOLDER]     (make bench)
# Exits 1 when a limit is exceeded or a run fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${DRAVIK_BENCH_RUNS:-21}
max_ratio=1.25
max_extra_kb=2048

# The measuring tools are the benchmark's own needs, not the build's; the
# install script does nothing when they are present.
DRAVIK_EXTRA_PACKAGES="valgrind time" "$root/scripts/install-deps.sh"

for program in dravik dravik-bench-floor dravik-bench-worst-case; do
  if [ ! -x "$build/$program" ]; then
    echo "bench: $build/$program is missing; build first (make bench does)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/worst-case"
"$build/dravik-bench-worst-case" "$scratch/worst-case"

# The three image paths a description names, in the order it names them.
images_of() {
  sed -n -E 's/^(\[[^]]*\])?[[:space:]]*(BG|InnerBG|PF)=(.*)$/\3/p' "$1" | tr -d '\r'
}

# Instructions of one run, from callgrind's own total.
instructions() {
  local out="$scratch/callgrind.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$scratch/valgrind.log" || {
    cat "$scratch/valgrind.log" >&2
    return 1
  }
  sed -n 's/^summary: //p' "$out"
}

# Maximum resident set size in kilobytes.
peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

# Median wall time of $runs runs, in milliseconds.
median_ms() {
  local times=() start end
  for ((i = 0; i < runs; ++i)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'
}

failed=0
printf '%-11s %-7s %13s %8s %10s %12s\n' skin program instructions ratio "peak KB" "median ms"

bench_skin() {
  local name=$1 folder=$2 description=$3
  local output="$scratch/$name.Quilx"
  mapfile -t images < <(cd "$folder" && images_of "$description")
  if [ ${#images[@]} -ne 3 ]; then
    echo "bench: $folder/$description does not name three images" >&2
    return 1
  fi
  pushd "$folder" >/dev/null
  local status=0
  "$build/dravik" "$description" "$output" >/dev/null || status=$?
  if [ $status -ne 0 ] || [ "$(stat -c %s "$output")" -ne 22952 ]; then
    echo "bench: dravik failed on $name (status $status)" >&2
    popd >/dev/null
    return 1
  fi
  local run_ir floor_ir run_kb floor_kb run_ms floor_ms
  run_ir=$(instructions "$build/dravik" "$description" "$output")
  floor_ir=$(instructions "$build/dravik-bench-floor" "${images[@]}")
  run_kb=$(peak_kb "$build/dravik" "$description" "$output")
  floor_kb=$(peak_kb "$build/dravik-bench-floor" "${images[@]}")
  run_ms=$(median_ms "$build/dravik" "$description" "$output")
  floor_ms=$(median_ms "$build/dravik-bench-floor" "${images[@]}")
  popd >/dev/null

  local ratio
  ratio=$(awk -v a="$run_ir" -v b="$floor_ir" 'BEGIN { printf "%.3f", a / b }')
  printf '%-11s %-7s %13s %8s %10s %12s\n' "$name" dravik "$run_ir" "$ratio" "$run_kb" "$run_ms"
  printf '%-11s %-7s %13s %8s %10s %12s\n' "$name" floor "$floor_ir" 1.000 "$floor_kb" "$floor_ms"
  if awk -v a="$run_ir" -v b="$floor_ir" -v m="$max_ratio" 'BEGIN { exit !(a > m * b) }'; then
    echo "  over the limit: dravik takes more than $max_ratio times the floor's instructions"
    failed=1
  fi
  if [ $((run_kb - floor_kb)) -gt $max_extra_kb ]; then
    echo "  over the limit: dravik's peak memory is more than $max_extra_kb KB above the floor's"
    failed=1
  fi
}

bench_skin kitten "$root/examples/kitten" kitten.ini
bench_skin worst-case "$scratch/worst-case" worst-case.ini

echo "limits: instructions ratio <= $max_ratio, peak memory <= floor + $max_extra_kb KB; wall time is for information"
if [ $failed -ne 0 ]; then
  echo "bench: a limit is exceeded" >&2
  exit 1
fi
echo "bench: within the limits"
