#!/bin/sh
# ctest's emulator for the windows build: runs one .exe under Wine, quietly.
# The caller (scripts/wine-bench) exports WINEPREFIX and DISPLAY.
: "${WINEDEBUG:=-all}"; export WINEDEBUG
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"; export WINEDLLOVERRIDES
exec wine "$@"
