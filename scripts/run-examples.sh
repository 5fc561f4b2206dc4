#!/usr/bin/env bash
# Sets up and builds, exports the sample scenes with zymexport and Kestrel.dle,
# then runs Cleaver on a scratch copy of the sample models and the exported ones,
# with pictures of one model before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}" # parallel jobs: JOBS, else every core
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target cleaver zymexport Kestrel zymview zympage
scratch=scratch/examples
rm -rf "$scratch"
mkdir -p "$scratch"
# The sample models with the texture pages they name (examples/make-sample-pages.py).
cp examples/*.zym examples/*.pcx examples/*.json examples/*.bmp "$scratch"/
mkdir -p "$scratch/pages" "$scratch/imported" "$scratch/textured"
cp examples/pages/*.zym examples/pages/*.pcx "$scratch/pages"/
cp examples/imported/* "$scratch/imported"/
cp examples/textured/*.obj examples/textured/*.mtl examples/textured/*.png "$scratch/textured"/
status=0
for scene in "$scratch"/*.json; do
  name=$(basename "$scene" .json)
  echo "== zymexport $name.json $name.zym in $scratch"
  (cd "$scratch" && ../../build/bin/zymexport "$name.json" "$name.zym") || status=$?
done
# Scene files of modelling tools (OBJ with MTL, glTF) go through the importer.
for scene in "$scratch"/imported/*.obj "$scratch"/imported/*.gltf; do
  file=$(basename "$scene")
  echo "== zymexport imported/$file imported/${file%.*}.zym in $scratch"
  (cd "$scratch" && ../../build/bin/zymexport "imported/$file" "imported/${file%.*}.zym") || status=$?
done
# A scene textured with PNG images: --pages packs them onto the model's
# texture page (textured/sign.pcx, with textured/sign.bmp for the exporter).
echo "== zymexport --pages --scale 50 textured/sign.obj textured/sign.zym in $scratch"
(cd "$scratch" && ../../build/bin/zymexport --pages --scale 50 textured/sign.obj textured/sign.zym) || status=$?
echo "== cleaver textured/sign.zym; zymview textured/sign.zym --view iso -o sign.png in $scratch"
(cd "$scratch" && ../../build/bin/cleaver textured/sign.zym -q &&
  ../../build/bin/zymview textured/sign.zym --view iso -o sign.png) || status=$?
echo "== zympage textured/paint.png textured/paint.pcx in $scratch (a page of one image)"
(cd "$scratch" && ../../build/bin/zympage textured/paint.png textured/paint.pcx) || status=$?
echo "== cleaver 'imported/*.zym' in $scratch"
(cd "$scratch" && ../../build/bin/cleaver 'imported/*.zym') || status=$?
echo "== zymview boxes.zym --view iso --bsp -o boxes-before.png in $scratch"
(cd "$scratch" && ../../build/bin/zymview boxes.zym --view iso --bsp -o boxes-before.png) || status=$?
echo "== cleaver '*.zym' in $scratch"
(cd "$scratch" && ../../build/bin/cleaver '*.zym') || status=$?
echo "== zymview boxes.zym --view iso --bsp -o boxes-after.png in $scratch (the tree Cleaver built)"
(cd "$scratch" && ../../build/bin/zymview boxes.zym --view iso --bsp -o boxes-after.png) || status=$?
echo "== cleaver 'pages/*.zym' -dpages/atlas.pcx in $scratch (remap onto the second page)"
(cd "$scratch" && ../../build/bin/cleaver 'pages/*.zym' -dpages/atlas.pcx) || status=$?
echo "== contact sheet of the rewritten models: $scratch/sheet.png"
(cd "$scratch" && ../../build/bin/zymview '*.zym' --view iso --size 128 -o sheet.png) || status=$?
echo "== exit status $status; exported and rewritten models, animation files, .bak backups and the pictures are in $scratch"
exit "$status"
