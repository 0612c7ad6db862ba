#!/usr/bin/env bash
# Runs the capture benchmark: natively (the comparison against memcmp), then under Wine on Xvfb displays
# of 1024x768 and 1920x1080 at 24 bits, in a Wine prefix of its own. Prints the tables.
# Usage: benchmarks/ivnc-capture/run.sh   (after scripts/build.sh and scripts/build-win64.sh of
# talvo-ivnc-capture-benchmark). Not a test: run it on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
native="$top/build/tests/bin/talvo-ivnc-capture-benchmark"
windows="$top/build-win64/tests/bin/talvo-ivnc-capture-benchmark.exe"
work=$(mktemp -d "${TMPDIR:-/tmp}/talvo-ivnc-capture.XXXXXX")
xvfb=
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
cleanup()
{
	timeout 30 wineserver -k >/dev/null 2>&1 || true
	[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT

echo "## native: CheckRegion against memcmp"
"$native"

first=1
for size in 1024x768 1920x1080; do
	if [ -n "$xvfb" ]; then
		timeout 30 wineserver -k >/dev/null 2>&1 || true
		timeout 30 wineserver -w >/dev/null 2>&1 || true
		kill "$xvfb"
		wait "$xvfb" 2>/dev/null || true
	fi
	rm -f "$work/display"
	Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$work/display" >/dev/null 2>&1 &
	xvfb=$!
	for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
	export DISPLAY=":$(head -n 1 "$work/display")"
	if [ $first -eq 1 ]; then
		timeout 300 wineboot -i >/dev/null 2>&1
		timeout 300 wineserver -w
		first=0
	fi
	echo "## Wine on Xvfb ${size}x24"
	timeout 600 "$top/cmake/win64/wine-run.sh" --dll-path "$top/build-win64-deps/bin" --dll-path "$top/build-win64/bin" \
		"$windows"
done
