#!/usr/bin/env bash
# Times whole cleaver runs on a batch of generated models, with and without
# the BSP build, against cat of the same files; each figure is the best of
# RUNS runs (default 3) on fresh copies, the commands taking turns.
# Usage: bench/batch.sh [build-dir] [count]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
count="${2:-1000}"
runs="${RUNS:-3}"
cleaver="$build/bin/cleaver"
[ -x "$cleaver" ] || { echo "no cleaver in $build/bin" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Typical model: two overlapping boxes, each face cut into 2 x 2 quads
# (48 quads, 52 points); the overlap makes the build cut polygons.
mkdir "$work/models"
python3 "$root/bench/models.py" batch "$work/models" "$count"

now() { date +%s.%N; }
# time_once COMMAND...: the wall time of one run in a fresh copy.
time_once() {
  local start end
  rm -rf "$work/run"
  cp -r "$work/models" "$work/run"
  start=$(now)
  (cd "$work/run" && "$@" >/dev/null)
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
# The three commands take turns, so that a load on the machine falls on all
# of them alike; each figure is the shortest of its runs.
least() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }
t_cat="" t_nobsp="" t_bsp=""
for ((i = 0; i < runs; i++)); do
  t_cat=$(least "$(time_once sh -c 'cat ./*.zym')" "$t_cat")
  t_nobsp=$(least "$(time_once "$cleaver" '*.zym' -nobsp)" "$t_nobsp")
  t_bsp=$(least "$(time_once "$cleaver" '*.zym')" "$t_bsp")
done
printf 'models: %d (best of %d runs)\n' "$count" "$runs"
awk -v t="$t_cat" -v n="$count" 'BEGIN { printf "cat of the files:  %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v t="$t_nobsp" -v n="$count" 'BEGIN { printf "without BSP build: %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v t="$t_bsp" -v n="$count" 'BEGIN { printf "with BSP build:    %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v b="$t_bsp" -v n="$t_nobsp" -v c="$t_cat" \
  'BEGIN { printf "with / without BSP build: %.2f; without BSP build / cat: %.1f\n", b / n, n / c }'
