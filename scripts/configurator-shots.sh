#!/usr/bin/env bash
# Writes PNGs of talvo-configurator as an X server shows it to a new user on a fresh configuration: the
# general, service and master pages in the Standard and the Advanced view, and the access-control page.
# Look at them after changing a page.
# Usage: scripts/configurator-shots.sh [OUTPUT_DIRECTORY]   (default: build/configurator-shots)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/build/configurator-shots}")

if [ ! -f "$top/build/build.ninja" ]; then
	"$top/scripts/build.sh"
fi
cmake --build "$top/build" --target tst_ConfiguratorProgram

TALVO_BUILD_DIR="$top/build" TALVO_CONFIGURATOR_SHOTS="$out" "$top/build/tests/tst_ConfiguratorProgram" start:root
echo "shots in $out"
