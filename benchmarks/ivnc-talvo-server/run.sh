#!/usr/bin/env bash
# Runs the talvo-server benchmark under Wine: an Xvfb of 1024x768 at 24 bits and a Wine prefix of its own,
# talvo-server.exe with the integrated VNC server over the repainting scene, consoles of the Linux build.
# Usage: benchmarks/ivnc-talvo-server/run.sh [SECONDS]   (after scripts/build.sh talvo-console-driver
# linux-platform and scripts/build-win64.sh). Not a test: run it on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/benchmarks/wine-rig.sh"
wine_rig_begin ivnc-talvo-server
wine_rig_display 1024x768
wine_rig_openssl
export TALVO_LINUX_BUILD_DIR=${TALVO_LINUX_BUILD_DIR:-$top/build}
python3 "$(dirname "$0")/ivnc_talvo_server_benchmark.py" --top "$top" --seconds "${1:-15}" -- \
	"$top/cmake/win64/wine-run.sh" --dll-path "$deps/bin" --dll-path "$top/build-win64/bin"
