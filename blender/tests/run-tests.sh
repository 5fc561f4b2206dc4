#!/bin/sh
# Runs the add-on's tests in Blender without its window; BIN_DIR holds
# zymexport and Kestrel.dle (and zymconvert for the import test).
# Exit status 77 (skipped) when Blender is not installed.
if ! command -v blender >/dev/null 2>&1; then
  echo "skipped: blender is not installed (scripts/setup.sh installs Debian's blender package)"
  exit 77
fi
exec blender -b --factory-startup --python-exit-code 1 --python "$(dirname "$0")/run_tests.py" -- "$1"
