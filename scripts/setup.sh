#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine;
# with --windows also what the Windows build and its tests need.
set -euo pipefail
packages=(
  cmake
  g++
  make
  # The CMake pipeline example's test runs it with Ninja too.
  ninja-build
  libgtest-dev
  libbenchmark-dev
  clang
  libclang-rt-14-dev
  flex
  bison
  nlohmann-json3-dev
  libstb-dev
  pkg-config
  libassimp-dev
  # The Blender add-on's tests (blender/): Blender, and numpy for its glTF importer.
  blender
  python3-numpy
  # ... and Blender 4.2 and 5.0 as the Python module bpy: Python 3.11 with
  # venv, and the system libraries the module links to.
  python3.11
  python3.11-venv
  libgl1
  libsm6
  libvulkan1
  libx11-6
  libxfixes3
  libxi6
  libxkbcommon0
  libxrender1
  libxxf86vm1
  libcli11-dev
  help2man
  dpkg-dev
  # The package's check (scripts/test-package.sh).
  lintian
  file
  libtinygltf-dev
)
# The Windows build and its tests (scripts/test-windows.sh, with --windows):
# the mingw-w64 cross compiler and wine to run what it makes.
windows_packages=(
  g++-mingw-w64-x86-64-posix
  wine64
  # Header-only UTF-8 helpers that Debian's assimp source expects installed.
  libutfcpp-dev
)
missing() {
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || echo "$pkg"
  done
}
need=($(missing "${packages[@]}"))
# Node.js and npm for the glTF validator, from Debian unless the machine has
# them already (another installation conflicts with Debian's packages).
command -v npm >/dev/null 2>&1 || need+=($(missing nodejs npm))
need_windows=()
if [ "${1:-}" = "--windows" ]; then
  need_windows=($(missing "${windows_packages[@]}"))
fi
if [ $((${#need[@]} + ${#need_windows[@]})) -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  [ ${#need[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${need[@]}"
  # wine's recommended extras (fonts, sound, 32-bit wine) are not needed.
  [ ${#need_windows[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need_windows[@]}"
fi
# The Khronos glTF validator (npm's gltf-validator), with which the tests
# check every glTF file zymconvert writes; kept in .tools/ of the checkout,
# which every build folder's tests use.
validator_dir="$(cd "$(dirname "$0")/.." && pwd)/.tools/gltf-validator"
if [ ! -f "$validator_dir/node_modules/gltf-validator/package.json" ]; then
  mkdir -p "$validator_dir"
  npm install --prefix "$validator_dir" --no-audit --no-fund gltf-validator@2.0.0-dev.3.10
fi
# Blender as the Python module bpy (PyPI's bpy, for Python 3.11 only), each
# version in a virtual environment of the checkout, .venv/bpy-VERSION, with
# the packages of blender/requirements-bpy-VERSION.txt; the add-on's tests
# run on each (blender/tests/run-tests.sh). About 1 GB each. An environment
# whose copy of its requirements matches is left as it is.
root="$(cd "$(dirname "$0")/.." && pwd)"
for requirements in "$root"/blender/requirements-bpy-*.txt; do
  version="$(basename "$requirements" .txt)"
  venv="$root/.venv/${version#requirements-}"
  cmp -s "$requirements" "$venv/requirements.txt" && continue
  rm -rf "$venv"
  /usr/bin/python3.11 -m venv "$venv"
  "$venv/bin/python" -m pip install --no-input --disable-pip-version-check -q -r "$requirements"
  cp "$requirements" "$venv/requirements.txt"
done
# With --windows: Debian's source packages of assimp and zlib, from which the
# Windows build makes its importer (cmake/assimp-windows.cmake), unpacked in
# .tools/src of the checkout as .tools/src/assimp and .tools/src/zlib. They
# come through a deb-src entry of their own for this machine's Debian release.
if [ "${1:-}" = "--windows" ]; then
  src_dir="$root/.tools/src"
  if [ ! -f "$src_dir/assimp/code/CMakeLists.txt" ] || [ ! -f "$src_dir/zlib/contrib/minizip/unzip.c" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    sources=/etc/apt/sources.list.d/cleaver-src.sources
    if [ ! -f "$sources" ]; then
      printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: $codename" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
        $SUDO tee "$sources" >/dev/null
      $SUDO apt-get update
    fi
    start=$(date +%s)
    rm -rf "$src_dir"
    mkdir -p "$src_dir"
    (cd "$src_dir" && apt-get source -q assimp zlib)
    for name in assimp zlib; do
      dir=$(cd "$src_dir" && ls -d "$name"-*/ | head -n 1)
      ln -s "${dir%/}" "$src_dir/$name"
    done
    echo "assimp and zlib sources fetched in $(( $(date +%s) - start )) s: $src_dir"
  fi
fi
