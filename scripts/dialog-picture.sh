#!/usr/bin/env bash
# Makes docs/blender-export-dialog.png, the manual's picture of the add-on's
# export dialog (File > Export > ZYM model), or the PNG file given: Blender
# opens the dialog on a small scene under a virtual display, and the picture
# is its file browser window with the options shown.
#
# Needs Blender 3.4 or later (`blender`) and Xvfb (`xvfb-run`), which the test
# setup does not install: apt-get install -y xvfb
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/blender-export-dialog.png}")
for program in blender xvfb-run; do
  command -v "$program" >/dev/null || { echo "dialog-picture: $program is needed (apt-get install -y ${program/xvfb-run/xvfb})" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zym-dialog.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tanks" "$work/config" "$work/scripts" "$work/tmp" "$(dirname "$out")"
# Blender's own settings and scratch files stay in the work folder; the event
# simulation lets the script drag the options region wider.
BLENDER_USER_CONFIG="$work/config" BLENDER_USER_SCRIPTS="$work/scripts" TMPDIR="$work/tmp" \
  timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" \
  blender --factory-startup --enable-event-simulate \
    --python scripts/dialog-picture.py -- "$PWD" "$work/tanks" "$work/picture.png" \
  >"$work/blender.log" 2>&1 || true
if [[ ! -s "$work/picture.png" ]]; then
  cat "$work/blender.log" >&2
  echo "dialog-picture: no picture made" >&2
  exit 1
fi
# The old picture stays when no new one is made.
mv "$work/picture.png" "$out"
echo "dialog-picture: $out, $(stat -c %s "$out") bytes"
