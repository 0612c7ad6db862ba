#!/usr/bin/env bash
# Writes PNGs of talvo-configurator with every delivered plugin as an X server shows it to a new user on a
# fresh configuration: each page, its own and the plugins', in the Standard view (standard-NN.png, in the
# order of the page list, which hides pages flagged Advanced there) and in the Advanced view (advanced-NN.png).
# Look at them after changing a page.
# Usage: scripts/configurator-shots.sh [OUTPUT_DIRECTORY]   (default: build/configurator-shots)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/build/configurator-shots}")

if [ ! -f "$top/build/build.ninja" ]; then
	"$top/scripts/build.sh"
fi
cmake --build "$top/build" --target talvo-tests-configurator
# the shots of an earlier run with more pages would stay beside the new ones
rm -f "$out"/standard-*.png "$out"/advanced-*.png

# a shot of every page takes longer than Qt Test lets one test function run by default
QTEST_FUNCTION_TIMEOUT=1800000 TALVO_BUILD_DIR="$top/build" TALVO_CONFIGURATOR_SHOTS="$out" \
	"$top/build/tests/tst_ConfiguratorProgram" start:root
echo "shots in $out"
