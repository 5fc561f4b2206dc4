#!/usr/bin/env bash
# Builds the Debian package (and the tarball) in build-pkg/, unpacks the
# package into a scratch root and runs the installed programs from there,
# with the build folder moved out of reach: cleaver --version, a -oDIR batch
# over the sample models, zymexport on the sample scenes, zymview on a result.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}" # parallel jobs: JOBS, else every core
root=$PWD
scripts/setup.sh
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCLEAVER_TESTS=OFF -DCLEAVER_BENCH=OFF \
      -DCLEAVER_TEST_PROGS=OFF >/dev/null
cmake --build build-pkg -j"$jobs" --target package
deb=$(ls build-pkg/cleaver_*.deb)

scratch=$(mktemp -d)
away="$root/build-pkg.away"
cleanup() {
  [ ! -d "$away" ] || mv "$away" "$root/build-pkg"
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg -x "$deb" "$scratch/root"
mv "$root/build-pkg" "$away"

bin="$scratch/root/usr/bin"
export PATH="$bin:$PATH"
fail() { echo "package test: $*" >&2; exit 1; }
for prog in cleaver zymexport zymview zympage zymconvert; do
  [ "$(command -v "$prog")" = "$bin/$prog" ] || fail "$prog is not the unpacked one"
  file "$bin/$prog" | grep -q 'not stripped' && fail "$prog is not stripped"
done
cleaver --version | grep -qx 'cleaver [0-9.]* (built .*)' || fail "cleaver --version"
zymexport --version | grep -qx 'zymexport [0-9.]*' || fail "zymexport --version"

work="$scratch/work"
mkdir -p "$work/src" "$work/out"
cp "$scratch/root/usr/share/doc/cleaver/examples/"*.zym "$work/src/"
(cd "$work/src" && sha256sum ./* >"$work/sums")
(cd "$work" && cleaver 'src/*.zym' -q -oout) || fail "cleaver -o batch"
(cd "$work/src" && sha256sum -c --quiet "$work/sums") || fail "the sources changed"
[ "$(ls "$work/out" | wc -l)" = "$(ls "$work/src" | wc -l)" ] || fail "not every model written"

examples="$scratch/root/usr/share/doc/cleaver/examples"
cp "$examples/tank.json" "$examples/tank.bmp" "$examples/spinner.json" "$work/"
(cd "$work" && zymexport tank.json tank.zym && zymexport spinner.json spinner.zym) || fail "zymexport"
[ -s "$work/tank.zym" ] && [ -s "$work/spinner.ani" ] || fail "exported files missing"
(cd "$work" && cleaver tank.zym -q -oout && zymview out/tank.zym -o tank.png) || fail "cleaver or zymview on the export"
[ -s "$work/tank.png" ] || fail "no picture"
(cd "$work" && zymconvert out/tank.zym tank.glb) || fail "zymconvert"
[ -s "$work/tank.glb" ] || fail "no glTF file"
cp -r "$examples/textured" "$work/"
(cd "$work" && zymexport --pages --scale 50 textured/sign.obj textured/sign.zym &&
  zympage textured/paint.png paint.pcx) || fail "zymexport --pages or zympage"
[ -s "$work/textured/sign.pcx" ] && [ -s "$work/paint.pcx" ] || fail "no texture page"
for prog in cleaver zymexport zymview zympage zymconvert; do
  grep -q '^\.TH' "$scratch/root/usr/share/man/man1/$prog.1" || fail "manual page of $prog"
done
grep -q 'oDIR' "$scratch/root/usr/share/man/man1/cleaver.1" || fail "cleaver's manual page lacks -oDIR"
echo "package test: $(basename "$deb") runs from its unpacked root"
