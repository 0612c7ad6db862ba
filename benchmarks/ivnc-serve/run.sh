#!/usr/bin/env bash
# Runs the serving benchmark: Xvfb at 1024x768x24, a Wine prefix of its own, the integrated VNC server and
# the scene under Wine, LibVNCClient probes on Linux, then the LibVNCServer peer fed the same frames. Prints the table.
# Usage: benchmarks/ivnc-serve/run.sh [--frames N]   (after scripts/build.sh ivnc-viewer-probe talvo-ivnc-serve-peer and
# scripts/build-win64.sh ivnc-server-runner ivnc-scene). Not a test: run it on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/benchmarks/wine-rig.sh"
wine_rig_begin ivnc-serve
wine_rig_display 1024x768
wine_rig_openssl
# a wineserver and a first program that stay for the runs
timeout 100 wineserver -p </dev/null >/dev/null 2>&1
timeout 100 wine cmd.exe /c exit </dev/null >/dev/null 2>&1

python3 "$top/benchmarks/ivnc-serve/ivnc_serve.py" --runner "$top/build-win64/tests/ivnc-server-runner.exe" \
	--scene "$top/build-win64/tests/ivnc-scene.exe" --viewer "$top/build/tests/bin/ivnc-viewer-probe" \
	--peer-dir "$top/plugins/integrated-vnc-server/tests" --rfb-client "$top/tests/support/rfb_client.py" \
	--peer-server "$top/build/tests/bin/talvo-ivnc-serve-peer" "$@" \
	-- "$top/cmake/win64/wine-run.sh" --dll-path "$deps/bin" --dll-path "$top/build-win64/bin"
