#!/usr/bin/env bash
# Measures a whole dravik run against the floor (dravik-bench-floor: decode
# the same three images with libpng and write a skin-sized file, nothing
# else, built without any of dravik's code) on the example skin and on the
# worst-case skin, and checks the limits:
#   instructions (callgrind, exact and repeatable): dravik <= 1.25 x floor
#     on each skin; the aim is 1.1 x
#   peak memory (/usr/bin/time -v, maximum resident set, least of three
#     runs): dravik <= floor + 1024 KB
# Wall time is the median of a few runs, for information only.
#
#   bench/run-bench.sh [BUILD_FOLDER]     (make bench)
# Exits 1 when a limit is exceeded or a run fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${DRAVIK_BENCH_RUNS:-5}
max_ratio=1.25
aim_ratio=1.1
max_extra_kb=1024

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

# Both programs run from fresh copies. How many pages of a program file the
# kernel maps ahead depends on how the file sits in the page cache (just
# written by the linker, or read back after being dropped), which moves the
# peak resident set by a few hundred KB; copied together, both files are in
# the same state.
bin="$scratch/bin"
mkdir "$bin"
cp "$build/dravik" "$build/dravik-bench-floor" "$bin/"

mkdir "$scratch/worst-case"
"$build/dravik-bench-worst-case" "$scratch/worst-case"

# The three image paths a description names, in the order it names them.
images_of() {
  sed -n -E 's/^(\[[^]]*\])?[[:space:]]*(BG|InnerBG|PF)=(.*)$/\3/p' "$1" | tr -d '\r'
}

# Instructions of one run, from callgrind's own total. A failing run prints
# valgrind's log and fails.
instructions() {
  local out="$scratch/callgrind.out"
  rm -f "$out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$scratch/valgrind.log" || {
    cat "$scratch/valgrind.log" >&2
    return 1
  }
  local total
  total=$(sed -n 's/^summary: //p' "$out")
  [ -n "$total" ] || return 1
  echo "$total"
}

# Maximum resident set size in kilobytes, the least of three runs: how many
# pages of the program file the kernel maps ahead varies from run to run by
# up to a few hundred KB, and the least is the closest to what the program
# itself needs.
peak_kb() {
  local log="$scratch/time.log" kb least="" i
  for ((i = 0; i < 3; ++i)); do
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || {
      cat "$log" >&2
      return 1
    }
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    [ -n "$kb" ] || return 1
    if [ -z "$least" ] || [ "$kb" -lt "$least" ]; then least=$kb; fi
  done
  echo "$least"
}

# Median wall time of $runs runs, in milliseconds.
median_ms() {
  local times=() start end i
  for ((i = 0; i < runs; ++i)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || return 1
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'
}

# True when the file exists and has a skin's size.
skin_sized() {
  [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq 22952 ]
}

row() {
  printf '%-11s %-7s %13s %7s %8s %8s %10s\n' "$@"
}

over=()       # limits exceeded, for the verdict
above_aim=()  # skins within the limit but above the aim
ratios=()

# Measures dravik and the floor on one skin and prints their two rows.
# Returns 1 when a run fails; a limit exceeded is noted in `over`. Being
# called with ||, it does not stop at a failing command by itself (set -e
# is off there), so every run is checked here.
bench_skin() {
  local name=$1 folder=$2 description=$3
  local output="$scratch/$name.Quilx" floor_output="$scratch/$name.floor"
  local images
  mapfile -t images < <(cd "$folder" && images_of "$description")
  if [ ${#images[@]} -ne 3 ]; then
    echo "bench: $folder/$description does not name three images" >&2
    return 1
  fi
  # Image paths in a description are relative to the working directory.
  cd "$folder" || return 1
  local dravik=("$bin/dravik" "$description" "$output")
  local floor=("$bin/dravik-bench-floor" "${images[@]}" "$floor_output")
  rm -f "$output" "$floor_output"
  local status=0
  "${dravik[@]}" >/dev/null || status=$?
  if [ $status -ne 0 ] || ! skin_sized "$output"; then
    echo "bench: dravik failed on $name (status $status)" >&2
    return 1
  fi
  status=0
  "${floor[@]}" || status=$?
  if [ $status -ne 0 ] || ! skin_sized "$floor_output"; then
    echo "bench: the floor failed on $name (status $status)" >&2
    return 1
  fi

  local run_ir floor_ir run_kb floor_kb run_ms floor_ms
  run_ir=$(instructions "${dravik[@]}") || { echo "bench: callgrind failed on dravik, $name" >&2; return 1; }
  floor_ir=$(instructions "${floor[@]}") || { echo "bench: callgrind failed on the floor, $name" >&2; return 1; }
  run_kb=$(peak_kb "${dravik[@]}") || { echo "bench: time failed on dravik, $name" >&2; return 1; }
  floor_kb=$(peak_kb "${floor[@]}") || { echo "bench: time failed on the floor, $name" >&2; return 1; }
  run_ms=$(median_ms "${dravik[@]}") || { echo "bench: dravik failed on a timed run, $name" >&2; return 1; }
  floor_ms=$(median_ms "${floor[@]}") || { echo "bench: the floor failed on a timed run, $name" >&2; return 1; }

  local ratio extra_kb=$((run_kb - floor_kb))
  ratio=$(awk -v a="$run_ir" -v b="$floor_ir" 'BEGIN { printf "%.3f", a / b }')
  ratios+=("$name $ratio")
  row "$name" dravik "$run_ir" "$ratio" "$run_kb" "$(printf '%+d' "$extra_kb")" "$run_ms"
  row "$name" floor "$floor_ir" 1.000 "$floor_kb" +0 "$floor_ms"
  if awk -v a="$run_ir" -v b="$floor_ir" -v m="$max_ratio" 'BEGIN { exit !(a > m * b) }'; then
    over+=("$name: $ratio x the floor's instructions (limit $max_ratio)")
  elif awk -v a="$run_ir" -v b="$floor_ir" -v m="$aim_ratio" 'BEGIN { exit !(a > m * b) }'; then
    above_aim+=("$name")
  fi
  if [ "$extra_kb" -gt "$max_extra_kb" ]; then
    over+=("$name: peak memory $extra_kb KB above the floor's (limit $max_extra_kb)")
  fi
}

row skin program instructions ratio "peak KB" "+KB" "median ms"
failed_runs=0
bench_skin kitten "$root/examples/kitten" kitten.ini || failed_runs=1
bench_skin worst-case "$scratch/worst-case" worst-case.ini || failed_runs=1

echo
echo "limits: instructions <= $max_ratio x the floor on each skin (aim $aim_ratio x),"
echo "        peak memory <= floor + $max_extra_kb KB; wall time is for information"
for line in "${over[@]}"; do
  echo "  over the limit: $line"
done
if [ ${#above_aim[@]} -gt 0 ]; then
  echo "  within the limit but above the aim of $aim_ratio x: ${above_aim[*]}"
fi
if [ $failed_runs -ne 0 ]; then
  echo "bench: FAILED: a run failed (see above)"
  exit 1
fi
if [ ${#over[@]} -gt 0 ]; then
  echo "bench: FAILED: ${#over[@]} limit(s) exceeded (ratios: ${ratios[*]})"
  exit 1
fi
echo "bench: PASSED: within the limits (ratios: ${ratios[*]})"
