#!/usr/bin/env bash
# How CTest runs a Windows test program: under Wine (the first argument), passing its output on.
# Now and then Wine ends a program before the program has begun, with a failing status and not
# a word of output; GoogleTest writes its first lines out before any test runs, so such a run says
# nothing about the program, and it gets one more start, with a line saying so.
wine=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for start in first second; do
  "$wine" "$@" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$start" = second ]; then
    exit "$status"
  fi
  echo "wine_run: Wine ended the program with status $status before it began; starting it again"
done
