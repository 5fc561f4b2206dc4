#!/usr/bin/env bash
# Runs two builds of cleaver on the same generated models and compares what
# they leave behind: every model and backup file, standard output, standard
# error and the exit status. Verbose traces are compared with addresses
# masked, since those differ from run to run (as do those of the degenerate
# polygons the build removes).
# Usage: bench/compare.sh OLD-BUILD-DIR NEW-BUILD-DIR [count]
# BIG_SIZES (default "1 16 64") lists the big models' sizes in MB; a level of
# a million triangles joins them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 OLD-BUILD-DIR NEW-BUILD-DIR [count]" >&2; exit 2; }
old="$(cd "$1" && pwd)/bin/cleaver"
new="$(cd "$2" && pwd)/bin/cleaver"
count="${3:-1000}"
for c in "$old" "$new"; do [ -x "$c" ] || { echo "no cleaver at $c" >&2; exit 2; }; done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

models="$root/bench/models.py"
mkdir "$work/batch" "$work/mixed" "$work/big" "$work/examples"
python3 "$models" batch "$work/batch" "$count"
python3 "$models" mixed "$work/mixed"
cp "$root"/examples/*.zym "$work/examples/"
for mb in ${BIG_SIZES:-1 16 64}; do python3 "$models" big "$work/big/big$mb.zym" "$mb"; done
python3 "$models" million "$work/big/million.zym"

failures=0
# compare NAME INPUT-DIR MASK ARGS...: one run of each build on its own copy.
compare() {
  local name="$1" input="$2" mask="$3"
  shift 3
  local side
  for side in old new; do
    local dir="$work/run/$name/$side"
    mkdir -p "$dir"
    cp "$input"/*.zym "$dir/"
    local bin="$old"
    [ "$side" = new ] && bin="$new"
    local rc=0
    (cd "$dir" && "$bin" '*.zym' "$@" >../$side.out 2>../$side.err) || rc=$?
    echo "$rc" >"$work/run/$name/$side.rc"
    if [ "$mask" = mask ]; then
      sed -E -i 's/0x[0-9a-f]+|\(nil\)/ADDR/g' "$work/run/$name/$side.out"
    fi
  done
  local r="$work/run/$name" same=1
  diff -r -q "$r/old" "$r/new" || same=0
  local f
  for f in out err rc; do cmp -s "$r/old.$f" "$r/new.$f" || { echo "$name: $f differs"; same=0; }; done
  if [ "$same" = 1 ]; then
    printf '%-22s identical (%d files, %d lines of output, exit %s)\n' "$name" \
      "$(ls "$r/new" | wc -l)" "$(wc -l <"$r/new.out")" "$(cat "$r/new.rc")"
  else
    failures=$((failures + 1))
  fi
  rm -rf "$r/old" "$r/new"
}

compare batch "$work/batch" plain
compare batch-nobsp "$work/batch" plain -n
compare batch-psx "$work/batch" plain -p
compare mixed "$work/mixed" mask
compare mixed-nobsp "$work/mixed" plain -n
compare mixed-psx-warn "$work/mixed" mask -p -w
compare examples "$work/examples" plain
compare examples-verbose "$work/examples" mask -v -w
compare big-nobsp "$work/big" plain -n
compare big-nobsp-psx "$work/big" plain -nobsp -psx

if [ "$failures" -gt 0 ]; then
  echo "$failures cases differ"
  exit 1
fi
echo "all cases identical"
