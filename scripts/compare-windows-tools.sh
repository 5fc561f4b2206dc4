#!/usr/bin/env bash
# Runs the Linux and the Windows build (under wine) of zymview, zympage,
# zymconvert and zymexport --pages on the examples and checks that both give
# the same files and the same output:
#   scripts/compare-windows-tools.sh
# - zymview: a picture of every example model (each view, with --bsp and
#   --cull, each level of a model of several) and a contact sheet of them all;
# - zymconvert: every example model as .gltf and .glb, with its page's PNG;
# - zympage: the example images (BMP and PNG) on one page, with its --bmp;
# - zymexport --pages: every example scene (examples/*.json and
#   examples/textured/sign.json) with its page and bitmap.
# Every file a run writes is byte for byte the Linux build's, but for the
# model and animation files zymexport writes, which are the Linux build's
# with each line ending in CR LF (the plug-in writes them as text); standard
# output and error must match the same way, and so must the exit status.
# Each run works on a fresh copy. Needs both builds (scripts/test-windows.sh
# builds them and starts a wine server first); WINDOWS_BIN names another
# folder of the Windows programs than build-win/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
run_win=$root/scripts/wine-run.sh
win_dir=${WINDOWS_BIN:-$root/build-win/bin}
for prog in zymview zympage zymconvert zymexport; do
  for bin in "$root/build/bin/$prog" "$win_dir/$prog.exe"; do
    [ -f "$bin" ] || { echo "missing $bin: build both first" >&2; exit 2; }
  done
done

scratch=$root/build-win/compare-tools
mkdir -p "$root/build-win"
rm -rf "$scratch"
input=$scratch/input
mkdir -p "$input"
cp examples/*.zym examples/*.json examples/*.bmp examples/pages/*.zym examples/pages/*.pcx \
   examples/textured/sign.json examples/textured/*.png "$input/"

# The Linux build's text with every line ending in CR LF.
crlf() { sed 's/$/\r/' "$1"; }

failures=0
runs=0
fail() { echo "DIFFERENT: $*"; failures=$((failures + 1)); }

# compare NAME PROGRAM ARGS...: one run of each build's PROGRAM on a fresh
# copy of the input.
compare() {
  local name=$1 prog=$2
  shift 2
  local lin=$scratch/$name/linux win=$scratch/$name/windows
  mkdir -p "$lin" "$win"
  cp -r "$input/." "$lin/"
  cp -r "$input/." "$win/"
  local ls=0 ws=0 before=$failures
  (cd "$lin" && "$root/build/bin/$prog" "$@" >../linux.out 2>../linux.err) || ls=$?
  (cd "$win" && "$run_win" "$win_dir/$prog.exe" "$@" >../windows.out 2>../windows.err) || ws=$?
  runs=$((runs + 1))
  [ "$ls" = "$ws" ] || fail "$name: exit status $ls here, $ws on Windows"
  for stream in out err; do
    crlf "$scratch/$name/linux.$stream" | cmp -s - "$scratch/$name/windows.$stream" ||
      fail "$name: standard $stream (see $scratch/$name)"
  done
  (cd "$lin" && find . -type f | sort) >"$scratch/$name/linux.files"
  (cd "$win" && find . -type f | sort) >"$scratch/$name/windows.files"
  cmp -s "$scratch/$name/linux.files" "$scratch/$name/windows.files" ||
    fail "$name: the builds left different sets of files"
  local written=0 f
  while IFS= read -r f; do
    [ -f "$win/$f" ] || continue
    if cmp -s "$input/$f" "$lin/$f" 2>/dev/null && cmp -s "$input/$f" "$win/$f"; then continue; fi
    written=$((written + 1))
    case "$prog:$f" in
    zymexport:*.zym | zymexport:*.ani)
      crlf "$lin/$f" | cmp -s - "$win/$f" || fail "$name: $f is not the Linux build's with CR LF" ;;
    *)
      cmp -s "$lin/$f" "$win/$f" || fail "$name: $f differs" ;;
    esac
  done <"$scratch/$name/linux.files"
  [ "$written" -gt 0 ] || [ "$ls" != 0 ] || fail "$name: nothing written"
  if [ "$failures" = "$before" ]; then
    echo "$name: $prog $* - $written files written, exit status $ls; same from both builds"
  fi
}

models=()
for f in examples/*.zym examples/pages/*.zym; do models+=("$(basename "$f" .zym)"); done
for m in "${models[@]}"; do
  compare "view-$m" zymview "$m.zym" --size 128
  for view in side top iso; do compare "view-$m-$view" zymview "$m.zym" --size 96 --view "$view"; done
  compare "view-$m-bsp-cull" zymview "$m.zym" --size 96 --bsp --cull
  compare "gltf-$m" zymconvert "$m.zym" "$m.gltf"
  compare "glb-$m" zymconvert --bsp "$m.zym" "$m.glb"
done
compare view-two-levels-level2 zymview two-levels.zym --level 2 -o level2.png
compare view-sheet zymview '*.zym' --size 64 -o sheet.png
compare page zympage tank.bmp paint.png wood.png page.pcx --bmp page.bmp
for scene in examples/*.json examples/textured/sign.json; do
  s=$(basename "$scene" .json)
  compare "pages-$s" zymexport --pages "$s.json" "$s.zym"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures differences between the builds of zymview, zympage, zymconvert and zymexport --pages (see $scratch)"
  exit 1
fi
echo "zymview, zympage, zymconvert and zymexport --pages: $runs runs, the same from both builds"
