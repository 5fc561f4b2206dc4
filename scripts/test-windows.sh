#!/usr/bin/env bash
# Builds Cleaver for Windows (build-win/, cmake/mingw-w64.cmake) and tests
# that build under wine64:
# - the end-to-end tests (ctest label e2e) and the framework's report and
#   platform tests that run a child program, all built here in build/, driving the
#   Windows programs through scripts/wine-run.sh and expecting what a
#   Windows program writes (CR LF from text-mode streams);
# - scripts/compare-builds.sh: both builds on the same models.
# One wine server serves every run and is stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
scripts/setup.sh --windows

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-win -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build build-win -j"$jobs"

export WINEPREFIX="$root/build-win/wine"
export WINEDEBUG=-all
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Making the prefix on first use takes several seconds and prints notes of
# wine's own; it is done here, before any test.
start=$(date +%s)
"$root/scripts/wine-run.sh" wineboot.exe --init >/dev/null 2>&1 || true
"$wineserver" -w
echo "wine prefix ready in $(( $(date +%s) - start )) s: $WINEPREFIX"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT

export CLEAVER_BIN="$root/build-win/bin/cleaver.exe"
export CLEAVER_TESTPROGS="$root/build-win/testprogs"
export CLEAVER_RUNNER="$root/scripts/wine-run.sh"
export CLEAVER_TARGET=windows
ctest --test-dir build -L e2e --output-on-failure -j"$jobs" --timeout 120
build/tests/framework_debug_test --gtest_brief=1
build/tests/framework_platform_test --gtest_brief=1
unset CLEAVER_BIN CLEAVER_TESTPROGS CLEAVER_RUNNER CLEAVER_TARGET

scripts/compare-builds.sh
