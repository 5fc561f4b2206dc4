#!/usr/bin/env bash
# Builds Cleaver and the exporter for Windows (build-win/,
# cmake/mingw-w64.cmake) and tests that build under wine64:
# - the end-to-end tests (ctest label e2e) and the framework's report and
#   platform tests that run a child program, all built here in build/, driving the
#   Windows programs through scripts/wine-run.sh and expecting what a
#   Windows program writes (CR LF from text-mode streams);
# - the exporter's: zymexport end to end (tests/host_zymexport_test.cpp) and
#   the plug-in tests that export to files, each export made by the Windows
#   build's testprogs/kestreldrive.exe with its Kestrel.dle (one wine run per
#   export, about a hundred in all); the plug-in tests that need the module
#   in their own process (PluginLibrary, and the file size limit test, which
#   skips itself) are not among them;
# - the scene import's limits (tests/host_importlimit_test.cpp);
# - scripts/compare-builds.sh: both builds on the same models, and both
#   builds of zymexport on the example scenes and on scene files of
#   modelling tools.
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
export ZYMEXPORT_BIN="$root/build-win/bin/zymexport.exe"
export KESTREL_DLE="$root/build-win/bin/Kestrel.dle"
ctest --test-dir build -L 'host|plugin' \
      -R '^(Zymexport|Export|PluginFiles|PluginMesh|PluginTexture|PluginAnimation|PluginConnector)\.' \
      --output-on-failure -j"$jobs" --timeout 120
# The scene import's limits on the Windows build, whose import child is
# zymimport.exe in a job object: a spinning and a growing file refused with
# the limit they passed, and the child gone with a zymexport that is killed.
ctest --test-dir build -L host -R '^ImportLimit\.' --output-on-failure -j"$jobs" --timeout 180
unset CLEAVER_BIN CLEAVER_TESTPROGS CLEAVER_RUNNER CLEAVER_TARGET ZYMEXPORT_BIN KESTREL_DLE

scripts/compare-builds.sh

# zymview, zympage and zymconvert: their end-to-end tests on the Windows
# programs (links, permission bits and signals are Linux tests and skip
# themselves), every program on paths that start with / (tools_paths_test)
# and on files it cannot use and command lines it refuses (tools_messages_test),
# and both builds' pictures, pages and glTF files on the examples
# (scripts/compare-windows-tools.sh).
tools_start=$(date +%s)
export CLEAVER_RUNNER="$root/scripts/wine-run.sh" CLEAVER_TARGET=windows
export CLEAVER_BIN="$root/build-win/bin/cleaver.exe" ZYMEXPORT_BIN="$root/build-win/bin/zymexport.exe"
export ZYMVIEW_BIN="$root/build-win/bin/zymview.exe" ZYMPAGE_BIN="$root/build-win/bin/zympage.exe"
export ZYMCONVERT_BIN="$root/build-win/bin/zymconvert.exe"
for t in zymview_cli_test zympage_page_test zymconvert_gltf_test tools_paths_test tools_messages_test; do
  build/tests/$t --gtest_brief=1
done
unset CLEAVER_RUNNER CLEAVER_TARGET CLEAVER_BIN ZYMEXPORT_BIN ZYMVIEW_BIN ZYMPAGE_BIN ZYMCONVERT_BIN
scripts/compare-windows-tools.sh
echo "zymview, zympage, zymconvert and paths under wine: $(( $(date +%s) - tools_start )) s"

# The zip, unpacked into a fresh wine prefix and used as a user would
# (scripts/test-windows-zip.sh).
scripts/test-windows-zip.sh
