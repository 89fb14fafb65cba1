#!/bin/sh
# Runs one .exe under Wine, quietly: ctest's emulator for the windows build,
# and the runner of the demo's programs. The caller (scripts/wine-bench)
# exports WINEPREFIX and DISPLAY.
#
# Now and then, with many processes starting at once, Wine fails to start a
# program at all: it exits at once, non-zero, with no output. The programs of
# this project never end that way (each failure of theirs says why), and a
# GoogleTest program prints its banner first; so a run that failed before
# saying anything, or a GoogleTest run without its banner, is Wine failing,
# not the program: that is said on standard error and the program is run once
# more. Any other failure is the program's, and its exit code is returned.
: "${WINEDEBUG:=-all}"; export WINEDEBUG
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"; export WINEDLLOVERRIDES
gtest=
case "$*" in
  *--gtest_filter=*) gtest=1 ;;
esac
dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exec wine "$@"
trap 'rm -rf "$dir"' EXIT
for attempt in 1 2; do
  # Output goes to files, followed while the program runs: a pipe would stay
  # open as long as any process the program started (a console host, a
  # daemon) holds it, and the run would never end.
  : >"$dir/out"
  : >"$dir/err"
  wine "$@" >"$dir/out" 2>"$dir/err" &
  pid=$!
  tail -q -n +1 -s 0.1 --pid="$pid" -f "$dir/err" >&2 &
  errpid=$!
  tail -q -n +1 -s 0.1 --pid="$pid" -f "$dir/out"
  wait "$pid"
  rc=$?
  wait "$errpid"
  if [ "$rc" -eq 0 ] || [ "$attempt" -eq 2 ]; then exit "$rc"; fi
  if [ -n "$gtest" ]; then
    grep -q '^\[==========\]' "$dir/out" && exit "$rc"
  elif [ -s "$dir/out" ] || [ -s "$dir/err" ]; then
    exit "$rc"
  fi
  echo "wine-run: Wine did not start $1 (exit $rc, no output); running it once more" >&2
done
