#!/usr/bin/env bash
# Sets up, builds Cleaver and runs it on a scratch copy of the sample models.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target cleaver
scratch=scratch/examples
rm -rf "$scratch"
mkdir -p "$scratch"
cp examples/*.zym "$scratch"/
mkdir -p "$scratch/pages"
cp examples/pages/*.zym examples/pages/*.pcx "$scratch/pages"/
echo "== cleaver '*.zym' in $scratch"
status=0
(cd "$scratch" && ../../build/bin/cleaver '*.zym') || status=$?
echo "== cleaver 'pages/*.zym' -dpages/atlas.pcx in $scratch (remap onto the second page)"
(cd "$scratch" && ../../build/bin/cleaver 'pages/*.zym' -dpages/atlas.pcx) || status=$?
echo "== exit status $status; rewritten models and their .bak backups are in $scratch"
exit "$status"
