#!/usr/bin/env bash
# Runs the Linux and the Windows build of Cleaver (under wine) on the same
# models and checks that they give the same files and the same output,
# apart from line ends:
#   scripts/compare-builds.sh [COUNT]
# The models are the examples (run as scripts/run-examples.sh runs them) and
# COUNT generated ones (scripts/gen-models.awk; 300 by default), run with no
# option, -p, -n, -w and -v, each run on a fresh copy. For every file:
# - one Cleaver left as it was (no .bak beside it) and every .bak backup is
#   byte for byte the same from both builds;
# - one it rewrote (with a .bak) is, from the Windows build, the Linux build's with each
#   line ending in CR LF (the model writer's text-mode stream).
# Standard output must match the same way, with printed addresses masked;
# so must standard error and the exit status.
# Then both builds of zymexport export each scene of examples/*.json (with
# the examples' bitmaps beside it) on a fresh copy: the model and animation
# files each writes are, from the Windows build, the Linux build's with CR LF
# line ends; everything else is left byte for byte the same; output and exit
# status as above. The same for scene files of modelling tools (the examples
# in examples/imported and examples/textured, the test scenes of
# host/testdata), which both builds read with Assimp.
# Needs build/bin/cleaver, build-win/bin/cleaver.exe and both builds of
# zymexport (scripts/test-windows.sh builds both and starts a wine server
# first).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
count=${1:-300}
linux_bin=$root/build/bin/cleaver
win_bin=$root/build-win/bin/cleaver.exe
linux_export=$root/build/bin/zymexport
win_export=$root/build-win/bin/zymexport.exe
run_win=$root/scripts/wine-run.sh
for bin in "$linux_bin" "$win_bin" "$linux_export" "$win_export"; do
  [ -x "$bin" ] || [ -f "$bin" ] || { echo "missing $bin: build both first" >&2; exit 2; }
done

scratch=$root/build-win/compare
rm -rf "$scratch"
mkdir -p "$scratch/input/examples/pages" "$scratch/input/generated"
cp examples/*.zym "$scratch/input/examples/"
cp examples/pages/*.zym examples/pages/*.pcx "$scratch/input/examples/pages/"
awk -v dir="$scratch/input/generated" -v count="$count" -f scripts/gen-models.awk

# Addresses printed by the traces (%p) differ from run to run and between builds.
mask() { sed -E 's/(0x)?[0-9a-fA-F]{8,}/ADDR/g' "$1"; }
# The Linux build's text with every line ending in CR LF.
crlf() { sed 's/$/\r/' "$1"; }

failures=0
fail() { echo "DIFFERENT: $*"; failures=$((failures + 1)); }

# same_file_sets NAME LINUX-DIR WINDOWS-DIR: both runs left the same files;
# the list stays in $scratch/NAME/linux.files for the caller.
same_file_sets() {
  (cd "$2" && find . -type f | sort) >"$scratch/$1/linux.files"
  (cd "$3" && find . -type f | sort) >"$scratch/$1/windows.files"
  cmp -s "$scratch/$1/linux.files" "$scratch/$1/windows.files" ||
    fail "$1: the builds left different sets of files"
}

# compare NAME SET PATTERN [OPTIONS...]: one run of each build on a fresh copy of SET.
compare() {
  local name=$1 set=$2
  shift 2
  local lin=$scratch/$name/linux win=$scratch/$name/windows
  mkdir -p "$lin" "$win"
  cp -r "$scratch/input/$set/." "$lin/"
  cp -r "$scratch/input/$set/." "$win/"
  local ls=0 ws=0 before=$failures
  (cd "$lin" && "$linux_bin" "$@" >../linux.out 2>../linux.err) || ls=$?
  (cd "$win" && "$run_win" "$win_bin" "$@" >../windows.out 2>../windows.err) || ws=$?
  [ "$ls" = "$ws" ] || fail "$name: exit status $ls here, $ws on Windows"
  for stream in out err; do
    crlf "$scratch/$name/linux.$stream" | mask /dev/stdin >"$scratch/$name/expected.$stream"
    mask "$scratch/$name/windows.$stream" | cmp -s - "$scratch/$name/expected.$stream" ||
      fail "$name: standard $stream (see $scratch/$name)"
  done
  same_file_sets "$name" "$lin" "$win"
  local rewritten=0 f
  while IFS= read -r f; do
    [ -f "$win/$f" ] || continue
    # A file Cleaver rewrote has a backup beside it.
    if [[ $f == *.bak ]] || [ ! -f "$lin/$f.bak" ]; then
      cmp -s "$lin/$f" "$win/$f" || fail "$name: $f (left as it was, or a backup)"
    else
      rewritten=$((rewritten + 1))
      crlf "$lin/$f" | cmp -s - "$win/$f" || fail "$name: $f"
    fi
  done <"$scratch/$name/linux.files"
  [ "$failures" -eq "$before" ] &&
    echo "$name: cleaver $* - $rewritten files rewritten, exit status $ls; same from both builds"
  return 0
}

# compare_written NAME LIN WIN OUT: what both builds of zymexport printed
# and left in LIN and WIN: output the same but for CR LF, the same files,
# OUT.zym and OUT.ani (written in text mode) the Linux build's with CR LF,
# every other file (the inputs, a page and its bitmap) byte for byte the
# same. Sets written to the number of model files compared.
compare_written() {
  local name=$1 lin=$2 win=$3 out=$4 f stream
  for stream in out err; do
    crlf "$scratch/$name/linux.$stream" >"$scratch/$name/expected.$stream"
    cmp -s "$scratch/$name/windows.$stream" "$scratch/$name/expected.$stream" ||
      fail "$name: standard $stream (see $scratch/$name)"
  done
  same_file_sets "$name" "$lin" "$win"
  written=0
  while IFS= read -r f; do
    [ -f "$win/$f" ] || continue
    if [ "$f" = "./$out.zym" ] || [ "$f" = "./$out.ani" ]; then
      written=$((written + 1))
      crlf "$lin/$f" | cmp -s - "$win/$f" || fail "$name: $f"
    else
      cmp -s "$lin/$f" "$win/$f" || fail "$name: $f (not a model file, so byte for byte)"
    fi
  done <"$scratch/$name/linux.files"
}

# compare_export SCENE: both builds of zymexport on a fresh copy of the
# example scenes and bitmaps, exporting SCENE.json to SCENE.zym.
compare_export() {
  local scene=$1 name=export-$1 before=$failures
  local lin=$scratch/$name/linux win=$scratch/$name/windows
  mkdir -p "$lin" "$win"
  cp examples/*.json examples/*.bmp "$lin/"
  cp examples/*.json examples/*.bmp "$win/"
  local ls=0 ws=0
  (cd "$lin" && "$linux_export" "$scene.json" "$scene.zym" >../linux.out 2>../linux.err) || ls=$?
  (cd "$win" && "$run_win" "$win_export" "$scene.json" "$scene.zym" >../windows.out 2>../windows.err) || ws=$?
  [ "$ls" = "$ws" ] || fail "$name: exit status $ls here, $ws on Windows"
  compare_written "$name" "$lin" "$win" "$scene"
  [ "$written" -gt 0 ] || fail "$name: no model written"
  [ "$failures" -eq "$before" ] &&
    echo "$name: zymexport $scene.json $scene.zym - $written files written, exit status $ls; same from both builds"
  return 0
}

# compare_import NAME DIR SCENE OUT [--with FILE:AS] [OPTIONS...]: both builds
# of zymexport on a fresh copy of the files of DIR (and FILE as AS beside
# them), importing the scene file SCENE of a
# modelling tool to OUT.zym: OUT.zym and OUT.ani are, from the Windows build,
# the Linux build's with CR LF line ends; every other file (the inputs, and a
# page and its bitmap from --pages) is byte for byte the same; output and
# exit status as above. A file both builds refuse compares its messages.
compare_import() {
  local name=import-$1 dir=$2 scene=$3 out=$4 before=$failures
  shift 4
  local lin=$scratch/$name/linux win=$scratch/$name/windows
  mkdir -p "$lin" "$win"
  find "$dir" -maxdepth 1 -type f -exec cp {} "$lin/" \; -exec cp {} "$win/" \;
  if [ "${1:-}" = "--with" ]; then
    cp "${2%%:*}" "$lin/${2#*:}"
    cp "${2%%:*}" "$win/${2#*:}"
    shift 2
  fi
  local ls=0 ws=0
  (cd "$lin" && "$linux_export" "$@" "$scene" "$out.zym" >../linux.out 2>../linux.err) || ls=$?
  (cd "$win" && "$run_win" "$win_export" "$@" "$scene" "$out.zym" >../windows.out 2>../windows.err) || ws=$?
  [ "$ls" = "$ws" ] || fail "$name: exit status $ls here, $ws on Windows"
  compare_written "$name" "$lin" "$win" "$out"
  [ "$failures" -eq "$before" ] &&
    echo "$name: zymexport $* $scene $out.zym - $written model files written, exit status $ls; same from both builds"
  return 0
}

compare examples examples '*.zym'
compare examples-remap examples 'pages/*.zym' -dpages/atlas.pcx
compare generated generated '*.zym'
compare generated-psx generated '*.zym' -p
compare generated-nobsp generated '*.zym' -n
compare generated-warnings generated '*.zym' -w
compare generated-verbose generated '*.zym' -v
for scene in examples/*.json; do
  compare_export "$(basename "$scene" .json)"
done
# The scene files of modelling tools, through each build's Assimp: the
# examples as scripts/run-examples.sh exports them, and the test scenes
# (OBJ, FBX, COLLADA, glTF, GLB) at the scales their tests use, the cube's
# bitmap an example's.
compare_import crate examples/imported crate.obj crate
compare_import rotor examples/imported rotor.gltf rotor
compare_import sign examples/textured sign.obj sign --pages --scale 50
for scene in host/testdata/cube/*.obj host/testdata/cube/*.fbx host/testdata/cube/*.dae host/testdata/cube/*.gltf; do
  file=$(basename "$scene")
  compare_import "$file" host/testdata/cube "$file" out --with examples/tank.bmp:cube.bmp --scale 100
done
for scene in host/testdata/moving-cube/*.glb host/testdata/moving-cube/*.fbx; do
  file=$(basename "$scene")
  compare_import "$file" host/testdata/moving-cube "$file" out --scale 50 --anim transform
done
compare_import missing-points.off host/testdata missing-points.off out

if [ "$failures" -ne 0 ]; then
  echo "$failures differences between the builds"
  exit 1
fi
echo "Both builds give the same files and output, and export the same models"
