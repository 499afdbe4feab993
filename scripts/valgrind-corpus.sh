#!/usr/bin/env bash
# Replays fuzz corpora and the malformed-image corpus under valgrind, which
# sees memory errors inside libpng, libjpeg, giflib and zlib as well (the sanitizers of
# the fuzz build only see the project's own code).
#   scripts/valgrind-corpus.sh REPLAY_BUILD [CORPUS_ROOT]
# REPLAY_BUILD is a build with -DDRAVIK_FUZZ_REPLAY=ON; CORPUS_ROOT holds
# one folder a target (as build-fuzz/fuzz-corpus). Exits 1 on any error.
set -uo pipefail
build=$(cd "${1:?replay build folder}" && pwd)
corpus=${2:-}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for t in bmp tga pcx lbm png jpg gif description palette png_reference png_write; do
  files=()
  [ -n "$corpus" ] && [ -d "$corpus/$t" ] && files+=("$corpus/$t"/*)
  [ -d "$root/tests/corpus/$t" ] && files+=("$root/tests/corpus/$t"/*)
  [ "$t" != description ] && [ "$t" != palette ] && [ "$t" != png_write ] && [ -d "$root/tests/corpus/any" ] &&
    files+=("$root/tests/corpus/any"/*)
  [ ${#files[@]} -eq 0 ] && continue
  log="$build/valgrind-$t.log"
  if valgrind -q --error-exitcode=9 --track-origins=yes "$build/replay_$t" "${files[@]}" >"$log" 2>&1; then
    echo "replay_$t: ${#files[@]} files, no valgrind errors"
  else
    echo "replay_$t: ${#files[@]} files, ERRORS, see $log"
    status=1
  fi
done
exit $status
