#!/usr/bin/env bash
# Builds the Debian package (and the tarball) in build-pkg/, unpacks the
# package into a scratch root and runs the installed programs from there,
# with the build folder moved out of reach: cleaver --version, a -oDIR batch
# over the sample models, zymexport on the sample scenes, zymview on a result.
# Then what the package holds beside the programs (the compressed manual
# pages and their synopses, the manual with working links, the documents
# --help names, the Blender add-on's zip), lintian's verdict (no errors), and
# scripts/test-reproducible.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}" # parallel jobs: JOBS, else every core
root=$PWD
scripts/setup.sh
# The build's date the programs must print: SOURCE_DATE_EPOCH, else the last commit's.
epoch="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCLEAVER_TESTS=OFF \
      -DCLEAVER_BENCH=OFF -DCLEAVER_TEST_PROGS=OFF >/dev/null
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
cp "$deb" "$scratch/"
deb="$scratch/$(basename "$deb")"
mv "$root/build-pkg" "$away"

bin="$scratch/root/usr/bin"
export PATH="$bin:$PATH"
fail() { echo "package test: $*" >&2; exit 1; }
for prog in cleaver zymexport zymview zympage zymconvert; do
  [ "$(command -v "$prog")" = "$bin/$prog" ] || fail "$prog is not the unpacked one"
  file "$bin/$prog" | grep -q 'not stripped' && fail "$prog is not stripped"
done
cleaver --version | grep -qx 'cleaver [0-9.]* (built .*)' || fail "cleaver --version"
# As __DATE__ and __TIME__ write it ("Jan  3 2027 00:34:26"), in UTC.
built=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y %H:%M:%S')
[ "$(cleaver --version)" = "cleaver $(cleaver --version | cut -d' ' -f2) (built $built)" ] ||
  fail "cleaver --version does not give the build's date $built: $(cleaver --version)"
usage=$(cleaver 2>/dev/null || true) # the usage, with the banner (exit 255)
printf '%s\n' "$usage" | grep -qxF "Cleaver V4.3 - $built" ||
  fail "Cleaver's banner does not give the build's date $built"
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
man1="$scratch/root/usr/share/man/man1"
for prog in cleaver zymexport zymview zympage zymconvert; do
  [ ! -e "$man1/$prog.1" ] || fail "an uncompressed manual page of $prog"
  zcat "$man1/$prog.1.gz" | grep -q '^\.TH' || fail "manual page of $prog"
  # gzip -9n: no file name and no time in the header.
  [ "$(od -An -tx1 -j3 -N5 "$man1/$prog.1.gz" | tr -d ' ')" = 0000000000 ] ||
    fail "$prog.1.gz keeps a name or a time"
done
zcat "$man1/cleaver.1.gz" | grep -q 'oDIR' || fail "cleaver's manual page lacks -oDIR"
# zymexport's whole usage is its synopsis; its description starts with prose.
page=$(MANWIDTH=200 man -l "$man1/zymexport.1.gz" 2>/dev/null)
synopsis=$(printf '%s\n' "$page" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p')
description=$(printf '%s\n' "$page" | sed -n '/^DESCRIPTION/{n;p;q}')
printf '%s\n' "$synopsis" | grep -q 'zymexport \[--scale F.*SCENE OUT\.zym' ||
  fail "zymexport's synopsis: $synopsis"
printf '%s\n' "$description" | grep -q '^ *Exports the scene' || fail "zymexport's description: $description"

# The manual where the README's and its links expect it, and the documents
# --help names (in the program and in its manual page).
doc="$scratch/root/usr/share/doc/cleaver"
for f in README.md docs/README.md docs/scene-format.md docs/zymexport.md copyright changelog.gz; do
  [ -s "$doc/$f" ] || fail "/usr/share/doc/cleaver/$f missing"
done
python3 scripts/test-docs.py --links-only --bin "$bin" --root "$doc" >/dev/null || fail "links of the installed manual"
named=$(zymexport --help | grep -o '/usr/share/doc/cleaver/[^ ;]*' | sort -u)
[ -n "$named" ] || fail "zymexport --help names no installed document"
for path in $named; do
  [ -f "$scratch/root$path" ] || fail "zymexport --help names $path, which the package lacks"
  zcat "$man1/zymexport.1.gz" | sed 's/\\-/-/g' | grep -qF "$path" || fail "zymexport's manual page lacks $path"
done
# The Blender add-on's zip, as Blender installs it.
addon="$scratch/root/usr/share/cleaver/io_scene_zym.zip"
python3 -m zipfile -l "$addon" | grep -q 'io_scene_zym/__init__.py' || fail "io_scene_zym.zip lacks io_scene_zym/__init__.py"
python3 -m zipfile -l "$addon" | grep -q '__pycache__\|\.pyc ' && fail "io_scene_zym.zip holds compiled Python"
echo "package test: $(basename "$deb") runs from its unpacked root"

# lintian: no errors (the warnings left are told in docs/development.md).
lintian_status=0
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
lintian_out=$(printf '%s\n' "$lintian_out" | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || printf 'lintian:\n%s\n' "$lintian_out"
[ "$lintian_status" = 0 ] && ! printf '%s\n' "$lintian_out" | grep -q '^E: ' || fail "lintian reports errors"
echo "package test: lintian reports no errors ($(stat -c %s "$deb") bytes)"
scripts/test-reproducible.sh
