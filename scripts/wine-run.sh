#!/usr/bin/env bash
# Runs a Windows program of a cross build under wine64:
#   scripts/wine-run.sh PROGRAM [ARGS...]
# PROGRAM may be named without ".exe". Standard input, output, error and the
# exit status are the program's own (the status cut to 8 bits, as for any
# process here).
# - The wine prefix is $WINEPREFIX, by default build-win/wine in the
#   repository; it is made on first use (several seconds).
# - wine's own messages are off unless WINEDEBUG says otherwise.
# - There is no display: DISPLAY and WAYLAND_DISPLAY are unset, so no window
#   opens and the framework's message boxes answer as on a machine without
#   one (text on standard error; OK, or Yes for a question).
# - Start a persistent wine server first (scripts/test-windows.sh does) to
#   save wine's start-up on each run.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/build-win/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompts to install wine's .NET and HTML engines into a new prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi
prog=$1
shift
if [ ! -e "$prog" ] && [ -e "$prog.exe" ]; then prog=$prog.exe; fi
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$prog" "$@"
