#!/bin/sh
# ctest's emulator for the windows build: runs one .exe under Wine, quietly.
# The caller (scripts/wine-bench) exports WINEPREFIX and DISPLAY.
#
# Now and then, with many processes starting at once, Wine fails to start a
# program at all (it exits at once, with no output). For a GoogleTest program
# that never printed its banner, that is the emulator failing, not a test: it
# is said on standard error and the program is run once more.
: "${WINEDEBUG:=-all}"; export WINEDEBUG
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"; export WINEDLLOVERRIDES
case "$*" in
  *--gtest_filter=*) ;;
  *) exec wine "$@" ;;
esac
dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exec wine "$@"
trap 'rm -rf "$dir"' EXIT
for attempt in 1 2; do
  # Output goes to a file, followed while the program runs: a pipe would stay
  # open as long as any process the test started (a console host, say) holds
  # it, and the run would never end.
  : >"$dir/out"
  wine "$@" >"$dir/out" 2>&1 &
  pid=$!
  tail -n +1 -s 0.1 --pid="$pid" -f "$dir/out"
  wait "$pid"
  rc=$?
  if [ "$rc" -eq 0 ] || grep -q '^\[==========\]' "$dir/out" || [ "$attempt" -eq 2 ]; then
    exit "$rc"
  fi
  echo "wine-run: the program did not start (exit $rc); running it once more" >&2
done
