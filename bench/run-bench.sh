#!/usr/bin/env bash
# The benchmark's one table (make bench): every figure against its floor or
# its peer, with its goal. Instructions are counted by callgrind (exact and
# repeatable); wall time is not measured, being noise on a shared machine.
#   compile: a whole dravik run against the floor (dravik-bench-floor: read
#     the same three PNGs with a chunk reader of its own on libdeflate,
#     unfilter them to RGBA and write a skin-sized file, built without any
#     of dravik's code), on the example skin and on the worst-case skin:
#     at most 2.0 x the floor (aim 1.5 x)
#   peak memory of those runs (/usr/bin/time -v, maximum resident set, the
#     least of three): at most the floor's + 1024 KB
#   dravik-preview of the example at scale 1 and 4: PNG encoding (the
#     inclusive cost of encode_png_palette, which writes the preview from
#     the indices it is drawn in) at most 20% of its instructions
#   dravik-check of the example: at most 1.5 x dravik's instructions
# dravik-fit against pngquant is measured by make fit-bench.
#
#   bench/run-bench.sh [BUILD_FOLDER]     (make bench)
# Exits 1 when a goal is missed or a run fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
max_ratio=2.0
aim_ratio=1.5
max_extra_kb=1024
max_encode_share=20
max_check_ratio=1.5

# The measuring tools are the benchmark's own needs, not the build's; the
# install script does nothing when they are present.
DRAVIK_EXTRA_PACKAGES="valgrind time" "$root/scripts/install-deps.sh"

for program in dravik dravik-check dravik-preview dravik-bench-floor dravik-bench-worst-case; do
  if [ ! -x "$build/$program" ]; then
    echo "bench: $build/$program is missing; build first (make bench does)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The programs run from fresh copies. How many pages of a program file the
# kernel maps ahead depends on how the file sits in the page cache (just
# written by the linker, or read back after being dropped), which moves the
# peak resident set by a few hundred KB; copied together, the files are in
# the same state.
bin="$scratch/bin"
mkdir "$bin"
cp "$build/dravik" "$build/dravik-check" "$build/dravik-preview" "$build/dravik-bench-floor" "$bin/"

mkdir "$scratch/worst-case"
"$build/dravik-bench-worst-case" "$scratch/worst-case"

# The three image paths a description names, in the order it names them.
images_of() {
  sed -n -E 's/^(\[[^]]*\])?[[:space:]]*(BG|InnerBG|PF)=(.*)$/\3/p' "$1" | tr -d '\r'
}

# Runs a program under callgrind, its profile in $scratch/callgrind.out;
# prints its instructions, callgrind's own total. A failing run prints
# valgrind's log and fails. Status 1 of dravik-check (findings) is a
# completed run; OK_STATUS names the highest status taken as one.
profile() {
  local out="$scratch/callgrind.out" status=0
  rm -f "$out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$scratch/valgrind.log" || status=$?
  if [ "$status" -gt "${OK_STATUS:-0}" ]; then
    cat "$scratch/valgrind.log" >&2
    return 1
  fi
  local total
  total=$(sed -n 's/^summary: //p' "$out")
  [ -n "$total" ] || return 1
  echo "$total"
}

# The inclusive instructions of the function whose name starts with $1 in
# the last profile.
inclusive() {
  callgrind_annotate --inclusive=yes --threshold=100 "$scratch/callgrind.out" 2>/dev/null |
    awk -v name="$1" 'index($0, name) { gsub(",", "", $1); print $1; exit }'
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

skin_sized() {
  [ -f "$1" ] && [ "$(stat -c %s "$1")" -eq 22952 ]
}

row() {
  printf '%-26s %-15s %13s  %-24s %9s  %-10s %s\n' "$@"
}

missed=()  # goals missed, for the verdict
aims=()    # goals met but not their aim
# note GOAL_MET TEXT: records a missed goal.
note() { [ "$1" = yes ] || missed+=("$2"); }
# True when a > m * b.
above() { awk -v a="$1" -v b="$2" -v m="$3" 'BEGIN { exit !(a > m * b) }'; }
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

example_ir=""

# The compile rows of one skin: dravik against the floor, instructions and
# peak memory. Being called with ||, it does not stop at a failing command
# by itself (set -e is off there), so every run is checked here.
bench_compile() {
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
  local run_ir floor_ir run_kb floor_kb verdict=ok
  run_ir=$(profile "${dravik[@]}") || { echo "bench: callgrind failed on dravik, $name" >&2; return 1; }
  floor_ir=$(profile "${floor[@]}") || { echo "bench: callgrind failed on the floor, $name" >&2; return 1; }
  run_kb=$(peak_kb "${dravik[@]}") || { echo "bench: time failed on dravik, $name" >&2; return 1; }
  floor_kb=$(peak_kb "${floor[@]}") || { echo "bench: time failed on the floor, $name" >&2; return 1; }
  [ "$name" = example ] && example_ir=$run_ir
  if above "$run_ir" "$floor_ir" "$max_ratio"; then
    verdict=MISSED
    note no "compile, $name: $(ratio_of "$run_ir" "$floor_ir") the floor (goal $max_ratio x)"
  elif above "$run_ir" "$floor_ir" "$aim_ratio"; then
    verdict="ok, not aim"
    aims+=("compile, $name")
  fi
  row "compile, $name" dravik "$run_ir" "floor $floor_ir" "$(ratio_of "$run_ir" "$floor_ir")" \
    "<= ${max_ratio}x" "$verdict (aim ${aim_ratio}x)"
  local extra=$((run_kb - floor_kb))
  verdict=ok
  if [ "$extra" -gt "$max_extra_kb" ]; then
    verdict=MISSED
    note no "peak memory, $name: $extra KB above the floor's (goal $max_extra_kb)"
  fi
  row "peak KB, $name" dravik "$run_kb" "floor $floor_kb" "$(printf '%+d' "$extra")" "<= +$max_extra_kb" "$verdict"
}

# A preview row: the share of dravik-preview's instructions spent encoding
# its PNG, at one scale.
bench_preview() {
  local scale=$1 skin=$2
  local total encode share verdict=ok
  total=$(profile "$bin/dravik-preview" --scale "$scale" "$skin" "$scratch/preview.png") ||
    { echo "bench: callgrind failed on dravik-preview --scale $scale" >&2; return 1; }
  encode=$(inclusive "encode_png_palette(")
  [ -n "$encode" ] || { echo "bench: no encode_png_palette in dravik-preview's profile" >&2; return 1; }
  share=$(awk -v a="$encode" -v b="$total" 'BEGIN { printf "%.1f%%", 100 * a / b }')
  if above "$encode" "$total" "0.$max_encode_share"; then
    verdict=MISSED
    note no "dravik-preview --scale $scale: PNG encoding $share of its instructions (goal $max_encode_share%)"
  fi
  row "preview, scale $scale" dravik-preview "$total" "encoding $encode" "$share" "<= $max_encode_share%" "$verdict"
}

bench_check() {
  local folder=$1 description=$2 total verdict=ok
  cd "$folder" || return 1
  total=$(OK_STATUS=1 profile "$bin/dravik-check" "$description") ||
    { echo "bench: callgrind failed on dravik-check" >&2; return 1; }
  if above "$total" "$example_ir" "$max_check_ratio"; then
    verdict=MISSED
    note no "dravik-check: $(ratio_of "$total" "$example_ir") dravik's instructions (goal $max_check_ratio x)"
  fi
  row "check, example" dravik-check "$total" "dravik $example_ir" "$(ratio_of "$total" "$example_ir")" \
    "<= ${max_check_ratio}x" "$verdict"
}

row measure program instructions against ratio goal verdict
failed_runs=0
bench_compile example "$root/examples/kitten" kitten.ini || failed_runs=1
bench_compile worst-case "$scratch/worst-case" worst-case.ini || failed_runs=1
if [ -n "$example_ir" ]; then
  bench_preview 1 "$scratch/example.Quilx" || failed_runs=1
  bench_preview 4 "$scratch/example.Quilx" || failed_runs=1
  bench_check "$root/examples/kitten" kitten.ini || failed_runs=1
fi
echo "(dravik-fit against pngquant --speed 1: make fit-bench)"

echo
if [ ${#aims[@]} -gt 0 ]; then
  echo "  within the goal but above the aim: ${aims[*]}"
fi
for line in "${missed[@]}"; do
  echo "  goal missed: $line"
done
if [ $failed_runs -ne 0 ]; then
  echo "bench: FAILED: a run failed (see above)"
  exit 1
fi
if [ ${#missed[@]} -gt 0 ]; then
  echo "bench: FAILED: ${#missed[@]} goal(s) missed"
  exit 1
fi
echo "bench: PASSED: every goal met"
