#!/usr/bin/env bash
# Runs the capture benchmark: natively (the comparison against memcmp), then under Wine on Xvfb displays
# of 1024x768 and 1920x1080 at 24 bits, in a Wine prefix of its own. Prints the tables.
# Usage: benchmarks/ivnc-capture/run.sh   (after scripts/build.sh and scripts/build-win64.sh of
# talvo-ivnc-capture-benchmark). Not a test: run it on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
native="$top/build/tests/bin/talvo-ivnc-capture-benchmark"
windows="$top/build-win64/tests/bin/talvo-ivnc-capture-benchmark.exe"
. "$top/benchmarks/wine-rig.sh"
wine_rig_begin ivnc-capture

echo "## native: CheckRegion against memcmp"
"$native"

for size in 1024x768 1920x1080; do
	wine_rig_display "$size"
	echo "## Wine on Xvfb ${size}x24"
	timeout 600 "$top/cmake/win64/wine-run.sh" --dll-path "$deps/bin" --dll-path "$top/build-win64/bin" \
		"$windows"
done
