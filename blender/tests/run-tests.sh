#!/bin/sh
# Runs the add-on's tests without Blender's window:
#
#   run-tests.sh BIN_DIR [BLENDER]
#
# BIN_DIR holds zymexport and Kestrel.dle (and zymconvert for the import
# tests). BLENDER is a Blender program (default: blender on PATH) or a
# Python that has Blender as its module bpy, such as .venv/bpy-4.2/bin/python
# (scripts/setup.sh makes .venv/bpy-4.2 and .venv/bpy-5.0).
# Exit status 77 (skipped) when that Blender is not installed.
here="$(cd "$(dirname "$0")" && pwd)"
bin_dir="$1"
blender="${2:-blender}"
case "$(basename "$blender")" in
  python*)
    if [ ! -x "$blender" ]; then
      echo "skipped: $blender is not installed (scripts/setup.sh makes it, with Blender as the module bpy)"
      exit 77
    fi
    if ! "$blender" -c "import importlib.util, sys; sys.exit(importlib.util.find_spec('bpy') is None)"; then
      echo "skipped: $blender has no module bpy (scripts/setup.sh installs it)"
      exit 77
    fi
    set -- "$blender" "$here/run_tests.py" "$bin_dir"
    ;;
  *)
    if ! command -v "$blender" >/dev/null 2>&1; then
      echo "skipped: $blender is not installed (scripts/setup.sh installs Debian's blender package)"
      exit 77
    fi
    set -- "$blender" -b --factory-startup --python-exit-code 1 --python "$here/run_tests.py" -- "$bin_dir"
    ;;
esac
# A folder of Blender's user settings and scripts of its own, so that
# neither the user's add-ons and preferences nor another run's reach the
# tests, and the tests change nothing of the user's.
user="$(mktemp -d "${TMPDIR:-/tmp}/zym-blender-user.XXXXXX")" || exit 1
trap 'rm -rf "$user"' EXIT
export BLENDER_USER_RESOURCES="$user" BLENDER_USER_CONFIG="$user/config" \
  BLENDER_USER_SCRIPTS="$user/scripts" BLENDER_USER_DATAFILES="$user/datafiles"
"$@"
