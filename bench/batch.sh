#!/usr/bin/env bash
# Times whole cleaver runs on a batch of generated models, with and without
# the BSP build, against cat of the same files; each figure is the best of
# RUNS runs (default 3) on fresh copies.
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
# best_of COMMAND...: the shortest wall time of $runs runs in a fresh copy.
best_of() {
  local best="" i start end t
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/run"
    cp -r "$work/models" "$work/run"
    start=$(now)
    (cd "$work/run" && "$@" >/dev/null)
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best="$t"; fi
  done
  echo "$best"
}
t_cat=$(best_of sh -c 'cat ./*.zym')
t_nobsp=$(best_of "$cleaver" '*.zym' -nobsp)
t_bsp=$(best_of "$cleaver" '*.zym')
printf 'models: %d (best of %d runs)\n' "$count" "$runs"
awk -v t="$t_cat" -v n="$count" 'BEGIN { printf "cat of the files:  %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v t="$t_nobsp" -v n="$count" 'BEGIN { printf "without BSP build: %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v t="$t_bsp" -v n="$count" 'BEGIN { printf "with BSP build:    %.3f s (%.3f ms per model)\n", t, t * 1000 / n }'
awk -v b="$t_bsp" -v n="$t_nobsp" -v c="$t_cat" \
  'BEGIN { printf "with / without BSP build: %.2f; without BSP build / cat: %.1f\n", b / n, n / c }'
