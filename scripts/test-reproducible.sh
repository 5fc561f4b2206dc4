#!/usr/bin/env bash
# Two builds of one source give byte-identical Debian packages. The
# checkout's files as they stand are copied twice, to two paths of different
# lengths: one copy with the git history, built with SOURCE_DATE_EPOCH unset
# (so the last commit's time), the other without, built in a build folder at
# yet another path with SOURCE_DATE_EPOCH set to that commit's time. On a
# difference it names the files of the packages that differ; then no build
# path may be found in the package's files or the unstripped programs. Run by
# scripts/test-package.sh.
#   scripts/test-reproducible.sh   (JOBS: parallel jobs, every core when unset;
#                                   KEEP_SCRATCH=1 keeps the scratch folder)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
root=$PWD
start=$(date +%s)
scratch=$(mktemp -d)
trap '[ "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
fail() { echo "reproducibility test: $*" >&2; exit 1; }

# The checkout's files as they stand (tracked and new ones, not ignored),
# taken once, so that others' edits in the checkout meanwhile do not count.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf "$scratch/sources.tar"
src_a="$scratch/a/src"
src_b="$scratch/another/place/for/the/sources"
mkdir -p "$src_a" "$src_b"
tar -xf "$scratch/sources.tar" -C "$src_a"
tar -xf "$scratch/sources.tar" -C "$src_b"
cp -a .git "$src_a/.git"
epoch=$(git log -1 --format=%ct)

build() { # SOURCE BUILD [VAR=VALUE...]: configures and makes the package
  local src=$1 dir=$2
  shift 2
  env "$@" cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCLEAVER_TESTS=OFF -DCLEAVER_BENCH=OFF -DCLEAVER_TEST_PROGS=OFF >"$dir.log" 2>&1 &&
    env "$@" cmake --build "$dir" -j"$jobs" --target package >>"$dir.log" 2>&1 ||
    { tail -n 30 "$dir.log" >&2; fail "the build in $dir failed"; }
}
mkdir -p "$scratch/b-with-a-longer-name"
# The first build folder inside its source tree, as scripts/test-package.sh has it.
build "$src_a" "$src_a/build-pkg" -u SOURCE_DATE_EPOCH
build "$src_b" "$scratch/b-with-a-longer-name/build" SOURCE_DATE_EPOCH="$epoch"
deb_a=$(ls "$src_a"/build-pkg/cleaver_*.deb)
deb_b=$(ls "$scratch"/b-with-a-longer-name/build/cleaver_*.deb)
name=$(basename "$deb_a")

if ! cmp -s "$deb_a" "$deb_b"; then
  for side in a b; do
    deb=$deb_a
    [ $side = a ] || deb=$deb_b
    mkdir -p "$scratch/x-$side"
    dpkg-deb -R "$deb" "$scratch/x-$side"
  done
  echo "reproducibility test: $name differs between the two builds:" >&2
  diff -rq "$scratch/x-a" "$scratch/x-b" >&2 || true
  fail "not reproducible"
fi
# No build path reaches the package's files, nor the programs as installed
# before stripping.
dpkg -x "$deb_a" "$scratch/unpacked"
cmake --install "$src_a/build-pkg" --prefix "$scratch/installed" >/dev/null
for path in "$root" "$scratch"; do
  if grep -rlaF "$path" "$scratch/unpacked" "$scratch/installed" >&2; then
    fail "the files above hold the build path $path"
  fi
  for gz in "$scratch"/unpacked/usr/share/man/man1/*.gz "$scratch"/unpacked/usr/share/doc/cleaver/*.gz; do
    ! zcat "$gz" | grep -qF "$path" || fail "$(basename "$gz") holds the build path $path"
  done
done
echo "reproducibility test: $name ($(stat -c %s "$deb_a") bytes) byte-identical from two folders" \
     "($(( $(date +%s) - start )) s)"
