#!/usr/bin/env bash
# Tests the Windows zip as a user would use it: makes it (cmake --build
# build-win --target package), unpacks it into a fresh folder with a fresh
# wine prefix, puts its bin on the Windows PATH (WINEPATH) and runs, from a
# work folder, each program by name:
# - what the zip holds: every program of build-win/bin, the DLLs they load
#   (any other DLL must be the system's), io_scene_zym.zip, README-Windows.txt,
#   a manual page of each program that is its --version and --help;
# - each program's --version (the Linux build's) and --help (told when it
#   differs from the Linux build's);
# - the README's pipeline on the zip's examples, each step also run by the
#   Linux build (build/bin) on its own copy: zymexport --pages of a scene
#   with PNG textures (the scene description textured/sign.json, and
#   textured/sign.obj where the Windows build imports OBJ), the animated
#   spinner.json and tank.json; Cleaver's BSP build of each; zymview's
#   pictures; zymconvert's glTF; a page of zympage's. Exit status, standard
#   output and error (CR LF, and the paths typed with \ on Windows) and every
#   file written must match: models and animations as the Linux build's with
#   CR LF line ends (text-mode streams), everything else byte for byte;
# - the Blender add-on's route (blender/tests/program_route.py): Debian's
#   Blender, headless, installs io_scene_zym.zip from the unpacked folder,
#   its preferences point at wrappers that run the zip's programs under
#   wine (absolute paths handed over as Z:\... as Windows gives them);
#   it exports a textured, animated scene, imports the model back and
#   exports it again. The same run with the Linux programs must give the
#   same files and the same import.
# A step whose program the zip lacks, or that the Windows build refuses as
# beyond it (zymexport.exe without Assimp or without its page maker), is
# told as skipped with the reason; the test fails on any difference.
#   scripts/test-windows-zip.sh        (after scripts/test-windows.sh's builds)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win_build=${WIN_BUILD:-$root/build-win}
linux_bin=${LINUX_BIN:-$root/build/bin}
start=$(date +%s)

cmake --build "$win_build" -j8 --target package >/dev/null
zip=$(ls "$win_build"/cleaver-*-windows-x64.zip)
name=$(basename "$zip" .zip)
version=${name#cleaver-}
version=${version%-windows-x64}

scratch=$win_build/zip-test
rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$wine" wineboot.exe --init >/dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT

failures=0
skips=()
fail() { echo "DIFFERENT: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; skips+=("$*"); }
# The Windows path of a path here (wine's drive Z: is /).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

unzip -q "$zip" -d "$scratch/unpacked"
top=$scratch/unpacked/$name
bin=$top/bin
[ -d "$bin" ] || { echo "the zip has no $name/bin" >&2; exit 1; }
echo "$name.zip: $(stat -c %s "$zip") bytes, $(unzip -Z1 "$zip" | grep -vc '/$') files"

# What the zip holds.
programs=()
for prog in cleaver zymexport zymview zympage zymconvert; do
  if [ -f "$bin/$prog.exe" ]; then
    programs+=("$prog")
  elif [ -f "$win_build/bin/$prog.exe" ]; then
    fail "$prog.exe is built but not in the zip"
  fi
done
for f in "$win_build"/bin/*; do
  [ -f "$bin/$(basename "$f")" ] || fail "$(basename "$f") of build-win/bin is not in the zip"
done
for f in cleaver.exe zymexport.exe maxsdk.dll Kestrel.dle; do
  [ -f "$bin/$f" ] || fail "the zip has no bin/$f"
done
# Every DLL a program or library imports is in bin or one of the system's.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|psapi|ws2_32|msvcrt|ntdll|bcrypt|shlwapi|version|winmm|imm32|crypt32|rpcrt4|userenv|dbghelp|api-ms-win-.*)\.dll$'
for f in "$bin"/*.exe "$bin"/*.dll "$bin"/*.dle; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
    [ -f "$bin/$dll" ] || echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system_dlls" ||
      fail "$(basename "$f") needs $dll, which is neither in the zip nor the system's"
  done
done
unzip -Z1 "$top/io_scene_zym.zip" | grep -qx 'io_scene_zym/__init__.py' || fail "io_scene_zym.zip has no io_scene_zym/__init__.py"
unzip -Z1 "$top/io_scene_zym.zip" | grep -q '__pycache__\|\.pyc$' && fail "io_scene_zym.zip holds compiled Python"
readme=$top/README-Windows.txt
[ -f "$readme" ] || fail "no README-Windows.txt"
grep -q "$name" "$readme" || fail "README-Windows.txt does not name the folder $name"
grep -q 'zymexport.exe' "$readme" || fail "README-Windows.txt does not name zymexport.exe for the add-on"
[ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README-Windows.txt has lines without CR LF"
for prog in "${programs[@]}"; do
  grep -q "^    $prog.exe " "$readme" || fail "README-Windows.txt does not list $prog.exe"
done

# Runs a program of the zip by its name, as from a Command Prompt whose PATH
# has the zip's bin: run_win DIR PROG ARGS...
export WINEPATH
WINEPATH=$(winpath "$bin")
run_win() { (cd "$1" && shift && "$wine" "$@"); }
run_linux() { (cd "$1" && shift && prog=$1 && shift && "$linux_bin/$prog" "$@"); }
crlf() { sed 's/$/\r/' "$1"; }

# --version and --help.
mkdir -p "$scratch/help"
for prog in "${programs[@]}"; do
  h=$scratch/help/$prog
  ws=0; ls=0
  run_win "$scratch/help" "$prog" --version >"$h.win-version" 2>&1 || ws=$?
  run_linux "$scratch/help" "$prog" --version >"$h.linux-version" 2>&1 || ls=$?
  [ "$ws" = 0 ] && [ "$ls" = 0 ] || fail "$prog --version: exit status $ws on Windows, $ls here"
  # Cleaver's version line names its build time.
  mask_built() { sed -E 's/\(built [^)]*\)/(built DATE)/; s/ - [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [0-9:]{8}/ - DATE/' "$1"; }
  crlf "$h.linux-version" | mask_built /dev/stdin | cmp -s - <(mask_built "$h.win-version") ||
    fail "$prog --version: '$(tr -d '\r' <"$h.win-version")' on Windows, '$(cat "$h.linux-version")' here"
  grep -q "^$prog $version\b" <(tr -d '\r' <"$h.win-version") || fail "$prog --version does not say $version"
  ws=0; ls=0
  run_win "$scratch/help" "$prog" --help >"$h.win-help" 2>&1 || ws=$?
  run_linux "$scratch/help" "$prog" --help >"$h.linux-help" 2>&1 || ls=$?
  [ "$ws" = 0 ] && [ "$ls" = 0 ] || fail "$prog --help: exit status $ws on Windows, $ls here"
  [ -s "$h.win-help" ] || fail "$prog --help printed nothing"
  if ! crlf "$h.linux-help" | mask_built /dev/stdin | cmp -s - <(mask_built "$h.win-help"); then
    echo "note: $prog.exe --help differs from the Linux build's:"
    diff <(mask_built "$h.linux-help") <(tr -d '\r' <"$h.win-help" | mask_built /dev/stdin) | sed 's/^/    /' || true
  fi
  # The manual page is the program's own --version and --help.
  manual=$top/doc/manual/$prog.txt
  if [ ! -f "$manual" ]; then
    fail "no doc/manual/$prog.txt"
  else
    tr -d '\r' <"$manual" >"$h.manual"
    for part in version help; do
      tr -d '\r' <"$h.win-$part" | mask_built /dev/stdin >"$h.part"
      mask_built "$h.manual" | grep -qFf "$h.part" || fail "doc/manual/$prog.txt lacks $prog --$part's text"
      # Every line of the output, in order, is in the page.
      mask_built "$h.manual" | awk -v part="$h.part" 'BEGIN { while ((getline l < part) > 0) want[n++] = l }
        { if (i < n && $0 == want[i]) i++ } END { exit i < n }' || fail "doc/manual/$prog.txt is not $prog --$part"
    done
  fi
done
echo "--version and --help of ${programs[*]}: run by name from PATH, exit status 0"

# The pipeline: both builds on their own copy of the zip's examples.
work=$scratch/pipeline
mkdir -p "$work/linux" "$work/windows"
cp -r "$top/examples/." "$work/linux/"
cp -r "$top/examples/." "$work/windows/"
(cd "$work/linux" && find . -type f | sort) >"$work/inputs"
mkdir -p "$work/linux/game" "$work/windows/game" "$work/linux/obj" "$work/windows/obj"
has() { [ -f "$bin/$1.exe" ]; }
steps=0
# step PROG ARGS...: one run of each build; in the Windows run every / of an
# argument is \ as typed there. Its output is compared with / again.
step() {
  local prog=$1
  shift
  if ! has "$prog"; then
    skip "$prog $* (no $prog.exe in the zip)"
    return 1
  fi
  local args=() a
  for a in "$@"; do args+=("${a//\//\\}"); done
  steps=$((steps + 1))
  local out=$work/step$steps ls=0 ws=0 before=$failures
  run_win "$work/windows" "$prog" "${args[@]}" >"$out.windows.out" 2>"$out.windows.err" || ws=$?
  if [ "$ws" != 0 ] && grep -q 'this build reads only scene description files\|this build has no page maker' "$out.windows.err"; then
    skip "$prog $* (beyond this Windows build: $(head -1 "$out.windows.err" | tr -d '\r'))"
    return 1
  fi
  run_linux "$work/linux" "$prog" "$@" >"$out.linux.out" 2>"$out.linux.err" || ls=$?
  [ "$ls" = "$ws" ] || fail "$prog $*: exit status $ls here, $ws on Windows (see $out.*)"
  for stream in out err; do
    crlf "$out.linux.$stream" | cmp -s - <(tr '\\' / <"$out.windows.$stream") ||
      fail "$prog $*: standard $stream (see $out.*)"
  done
  [ "$failures" -ne "$before" ] || echo "$prog $*: exit status $ls, the same output from both builds"
  # The steps on its files follow only when both builds wrote them.
  [ "$ls" = 0 ] && [ "$ws" = 0 ]
}
if step zymexport --pages textured/sign.json sign.zym; then
  step cleaver sign.zym -q -ogame || true
  step zymview game/sign.zym --texture sign.pcx --view iso -o sign.png || true
  step zymconvert game/sign.zym sign.glb || true
  step zymconvert game/sign.zym sign.gltf || true
fi
if step zymexport --pages --scale 50 textured/sign.obj obj/sign.zym; then
  step cleaver obj/sign.zym -q -ogame || true
  step zymview game/sign.zym --texture obj/sign.pcx --view iso -o obj/sign.png || true
fi
if step zymexport spinner.json spinner.zym; then
  step cleaver spinner.zym -q -ogame || true
  step zymconvert game/spinner.zym spinner.glb || true
fi
if step zymexport tank.json tank.zym; then
  step cleaver tank.zym -q -ogame || true
  step zymview game/tank.zym --bsp -o tank.png || true
fi
step zympage textured/paint.png textured/wood.png page.pcx --bmp page.bmp || true

# compare_trees NAME LINUX-DIR WINDOWS-DIR [INPUTS]: the same files; each
# written .zym and .ani as the Linux build's with CR LF, the rest (and every
# file listed in INPUTS, the ones there before) byte for byte.
compare_trees() {
  local label=$1 lin=$2 win=$3 inputs=${4:-/dev/null} f written=0 kept=0
  diff <(cd "$lin" && find . -type f | sort) <(cd "$win" && find . -type f | sort) >"$scratch/$label.files" ||
    fail "$label: the builds left different files (see $scratch/$label.files)"
  while IFS= read -r f; do
    [ -f "$win/$f" ] || continue
    if grep -qxF "$f" "$inputs"; then
      kept=$((kept + 1))
      cmp -s "$lin/$f" "$win/$f" || fail "$label: $f (an input, changed)"
      continue
    fi
    written=$((written + 1))
    case $f in
      *.zym|*.ani) crlf "$lin/$f" | cmp -s - "$win/$f" || fail "$label: $f" ;;
      *) cmp -s "$lin/$f" "$win/$f" || fail "$label: $f" ;;
    esac
  done < <(cd "$lin" && find . -type f | sort)
  echo "$label: $written files written and $kept inputs compared"
}
compare_trees pipeline "$work/linux" "$work/windows" "$work/inputs"

# The add-on's route: wrappers named as the programs, which run the zip's.
wrappers=$scratch/wrappers
mkdir -p "$wrappers"
for prog in zymexport cleaver zymconvert zympage; do
  has "$prog" || continue
  cat >"$wrappers/$prog" <<EOF
#!/bin/sh
# $prog.exe of the unpacked zip under wine; each absolute path (also after
# -o) as the Windows path it is there.
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
unset DISPLAY WAYLAND_DISPLAY
n=\$#
for a; do
  case \$a in
    /*) a="Z:\$(printf '%s' "\$a" | tr / '\\\\')" ;;
    -o/*) a="-oZ:\$(printf '%s' "\${a#-o}" | tr / '\\\\')" ;;
  esac
  set -- "\$@" "\$a"
done
shift \$n
exec '$wine' '$(winpath "$bin/$prog.exe")' "\$@"
EOF
  chmod +x "$wrappers/$prog"
done
route() {
  local programs=$1 out=$2 user
  user=$(mktemp -d "$scratch/blender-user.XXXXXX")
  BLENDER_USER_RESOURCES="$user" BLENDER_USER_CONFIG="$user/config" \
    BLENDER_USER_SCRIPTS="$user/scripts" BLENDER_USER_DATAFILES="$user/datafiles" \
    timeout 300 blender -b --factory-startup --python-exit-code 1 \
      --python "$root/blender/tests/program_route.py" -- "$top/io_scene_zym.zip" "$programs" "$out" \
      >"$out.log" 2>&1
}
if ! command -v blender >/dev/null; then
  skip "the add-on's route (no blender; scripts/setup.sh installs Debian's)"
elif ! has zymconvert; then
  skip "the add-on's route (no zymconvert.exe in the zip, for the import)"
else
  route "$linux_bin" "$scratch/route-linux" || fail "the add-on's route with the Linux programs (see $scratch/route-linux.log)"
  if route "$wrappers" "$scratch/route-windows"; then
    (cd "$scratch/route-linux" && find ./scene -type f) >"$scratch/route-inputs"
    compare_trees blender-route "$scratch/route-linux" "$scratch/route-windows" "$scratch/route-inputs"
    echo "the add-on's route: exported, imported, exported again with the Windows programs under wine"
  elif grep -q 'this build has no page maker' "$scratch/route-windows.log"; then
    skip "the add-on's route (zymexport.exe has no page maker)"
  else
    fail "the add-on's route with the Windows programs (see $scratch/route-windows.log)"
  fi
fi

echo "Windows zip test: $((${#skips[@]})) steps skipped, $failures differences, $(( $(date +%s) - start )) s"
[ "$failures" -eq 0 ] || exit 1
echo "$name.zip: unpacked and used under wine as on Linux"
