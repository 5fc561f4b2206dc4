#!/usr/bin/env bash
# The pipeline of examples/pipeline/ in a scratch copy of examples/: its
# Makefile (make -j), and its CMake project with Ninja and with make when
# those are installed. Each run builds every model; a second run does
# nothing; a touched texture redoes only the model that reads it (its
# export and its build), judged by every result file's time and by what
# make or Ninja ran.
#   scripts/test-pipeline.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
export PATH="$bin:$PATH"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$src/examples" "$scratch/examples"
mkdir -p "$scratch/cmake"
cp "$src/cmake/ZymModel.cmake" "$src/cmake/cleaver-config.cmake" "$scratch/cmake/"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every file of the exports and the built models under the folder, with
# its modification time, one a line.
times() {
  (cd "$1" && find export game -type f -printf '%p %T@\n' | sort)
}

# The result files (names under the output folder) whose time changed
# between two listings, space-separated, sorted.
changed() {
  join <(echo "$1") <(echo "$2") | awk '$2 != $3 { print $1 }' | sort | tr '\n' ' ' | sed 's/ $//'
}

# check NAME OUT_DIR EXPECTED_FILES BUILD_COMMAND...: runs the build three
# times around touching textures and checks what each run redid.
check() {
  local name=$1 out=$2 expected=$3
  shift 3
  echo "== $name"
  "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "$name: the first build failed"; return; }
  local all
  all=$(times "$out" | cut -d' ' -f1 | tr '\n' ' ' | sed 's/ $//')
  [ "$all" = "$expected" ] || fail "$name: the first build made \"$all\", not \"$expected\""

  # Nothing touched: nothing run, no file written.
  local before after
  before=$(times "$out")
  "$@" >"$scratch/log" 2>&1 || fail "$name: the second build failed"
  after=$(times "$out")
  [ -z "$(changed "$before" "$after")" ] || fail "$name: a second build rewrote $(changed "$before" "$after")"
  if grep -q 'zymexport\|cleaver\|Exporting\|Building' "$scratch/log"; then
    cat "$scratch/log"
    fail "$name: a second build ran a step"
  fi

  # A texture of the OBJ scene (through its MTL, onto its page): only the
  # sign; then the bitmap of tank.json: only the tank.
  local texture expect
  for case in "textured/wood.png sign" "tank.bmp tank"; do
    texture=${case% *}
    expect=${case#* }
    sleep 1 # past the results' times on a file system of whole seconds
    touch "$scratch/examples/$texture"
    before=$after
    "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "$name: the build after touching $texture failed"; continue; }
    after=$(times "$out")
    local want
    case $expect in
    sign) want=$(echo "$expected" | tr ' ' '\n' | grep -E '(^|/)sign\.(zym|pcx|bmp|d)$' | sort | tr '\n' ' ' | sed 's/ $//') ;;
    tank) want=$(echo "$expected" | tr ' ' '\n' | grep -E '(^|/)tank\.(zym|d)$' | sort | tr '\n' ' ' | sed 's/ $//') ;;
    esac
    local got
    got=$(changed "$before" "$after")
    [ "$got" = "$want" ] || fail "$name: touching $texture rewrote \"$got\", not \"$want\""
    # The steps run: the model's export and build, no other model's.
    local others
    others=$(grep -E 'zymexport|cleaver|Exporting|Building' "$scratch/log" | grep -v "$expect" | grep -v '^zymexport: ' || true)
    [ -z "$others" ] || fail "$name: touching $texture ran $others"
    grep -qE "(zymexport.*|Exporting )$expect" "$scratch/log" || fail "$name: touching $texture did not export $expect"
  done
}

# Exports and builds of the three scenes (sign with its page, spinner with
# its animation), as each side names them under its output folder.
make_files="export/sign.bmp export/sign.d export/sign.pcx export/sign.zym export/spinner.ani export/spinner.d \
export/spinner.zym export/tank.d export/tank.zym game/sign.pcx game/sign.zym game/spinner.ani game/spinner.zym \
game/tank.zym"
check "Makefile, make -j" "$scratch/examples/pipeline/out" "$make_files" \
  make -C "$scratch/examples/pipeline" -j4

if command -v cmake >/dev/null; then
  for generator in Ninja "Unix Makefiles"; do
    if [ "$generator" = Ninja ] && ! command -v ninja >/dev/null; then
      echo "== CMake with Ninja: skipped, no ninja (Debian's ninja-build)"
      continue
    fi
    tree="$scratch/cmake-${generator// /-}"
    cmake -S "$scratch/examples/pipeline" -B "$tree" -G "$generator" -DZYMEXPORT="$bin/zymexport" \
      -DCLEAVER="$bin/cleaver" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "CMake ($generator) did not configure"; continue; }
    # Ninja runs in parallel by itself; make is told to.
    check "CMake, $generator" "$tree" "$make_files" cmake --build "$tree" -j4
  done
fi

if [ $failures -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "pipeline: every build redid only what changed"
