#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time on a scratch
# copy of its seed corpus. Usage: scripts/fuzz.sh [seconds-per-target] [target...]
# A failing input is left in build-fuzz/artifacts/; keep it under
# fuzz/regressions/<target>/ once mended.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}" # parallel jobs: JOBS, else every core
seconds="${1:-60}"
shift || true
scripts/setup.sh
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCLEAVER_FUZZ=ON -DCLEAVER_SANITIZE=ON -DCLEAVER_TESTS=OFF -DCLEAVER_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in build-fuzz/fuzz/fuzz_*; do targets+=("${program##*/fuzz_}"); done
fi
mkdir -p build-fuzz/artifacts
# Leaks fail the run, except those inside the asset importer library itself
# (fuzz/lsan.supp): Assimp leaks on some bytes it refuses, and zymexport's
# import runs in a child process that bounds them.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan.supp":print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  work="build-fuzz/corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  echo "== fuzzing $target for ${seconds}s"
  seeds=()
  for folder in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    [ -d "$folder" ] && seeds+=("$folder")
  done
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -seed=1 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "$work" "${seeds[@]}" 2>&1 | tail -n 15
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $target failed" >&2; exit 1; }
done
