#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, in parallel.
#   scripts/run-fuzz.sh BUILD_FOLDER SECONDS_PER_TARGET [TARGET...]
# Each target's corpus lives in BUILD_FOLDER/fuzz-corpus/<target>, seeded
# with generated valid files and the malformed-file corpus of tests/corpus;
# logs go to BUILD_FOLDER/fuzz-logs/<target>.log. Findings (crash-*, leak-*,
# timeout-*, oom-*) land in BUILD_FOLDER/fuzz-findings/. Exits 1 when any
# target reports a finding.
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bmp tga pcx lbm png jpg gif description png_reference palette png_write)
root=$(cd "$(dirname "$0")/.." && pwd)

"$build/fuzz_seeds" "$build/fuzz-seeds" >/dev/null || exit 1
# Each run's findings are its own.
rm -rf "$build/fuzz-findings"
mkdir -p "$build/fuzz-logs" "$build/fuzz-findings"
pids=()
for t in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$t"
  seeds=$t
  [ "$t" = png_reference ] && seeds=png  # the PNG reader against libpng starts from the PNG seeds
  mkdir -p "$corpus"
  cp -n "$build/fuzz-seeds/$seeds"/* "$corpus"/ 2>/dev/null || true
  if [ -d "$root/tests/corpus/$seeds" ]; then cp -n "$root/tests/corpus/$seeds"/* "$corpus"/ 2>/dev/null || true; fi
  # -timeout 5: a unit slower than five seconds is reported as a hang. (Valid
  # and malformed units alike take milliseconds; the slowest unit of each run
  # is in its log as stat::slowest_unit_time_sec.)
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
      -max_len=200000 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t-" \
      "$corpus" >"$build/fuzz-logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: FAILED, see $build/fuzz-logs/${targets[$i]}.log"
    status=1
  fi
done
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/$t.log" | grep -o '[0-9]*$' || echo 0)
  echo "fuzz_$t: ${runs:-0} runs in ${seconds}s, corpus $(ls "$build/fuzz-corpus/$t" | wc -l) files"
done
if ls "$build/fuzz-findings"/* >/dev/null 2>&1; then
  echo "findings:"; ls "$build/fuzz-findings"
  status=1
fi
exit $status
