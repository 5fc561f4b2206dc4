#!/bin/sh
# help2man's view of a program: runs PROGRAM with the options help2man asks
# for (--help, --version) and joins a usage that goes on over indented lines
# into its "Usage:" line, so that the manual page's SYNOPSIS holds all of it.
# Ends with the program's exit status.
#   help2man ... "sh cmake/manpage-help.sh PROGRAM"
program=$1
shift
out=$("$program" "$@" 2>&1)
status=$?
printf '%s\n' "$out" | awk '
  usage && /^        +[^ ]/ { sub(/^ +/, " "); line = line $0; next }
  usage { print line; usage = 0 }
  /^Usage: / && NR == 1 { line = $0; usage = 1; next }
  { print }
  END { if (usage) print line }'
exit $status
