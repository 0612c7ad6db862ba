#!/usr/bin/env bash
# Runs the serving benchmark: Xvfb at 1024x768x24, a Wine prefix of its own, the integrated VNC server and
# the scene under Wine, LibVNCClient probes on Linux, then the LibVNCServer peer fed the same frames. Prints the table.
# Usage: benchmarks/ivnc-serve/run.sh [--frames N]   (after scripts/build.sh ivnc-viewer-probe talvo-ivnc-serve-peer and
# scripts/build-win64.sh ivnc-server-runner ivnc-scene). Not a test: run it on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
deps=${TALVO_WIN64_DEPS_PREFIX:-$top/build-win64-deps}
work=$(mktemp -d "${TMPDIR:-/tmp}/talvo-ivnc-serve.XXXXXX")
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

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
timeout 300 wineboot -i >/dev/null 2>&1
timeout 300 wineserver -w
# DES of VNC authentication comes from OpenSSL's legacy provider
export OPENSSL_MODULES="Z:${deps//\//\\}\\lib\\ossl-modules" OPENSSL_CONF="Z:${top//\//\\}\\cmake\\win64\\openssl-legacy.cnf"
timeout 100 wineserver -p </dev/null >/dev/null 2>&1
timeout 100 wine cmd.exe /c exit </dev/null >/dev/null 2>&1

python3 "$top/benchmarks/ivnc-serve/ivnc_serve.py" --runner "$top/build-win64/tests/ivnc-server-runner.exe" \
	--scene "$top/build-win64/tests/ivnc-scene.exe" --viewer "$top/build/tests/bin/ivnc-viewer-probe" \
	--peer-dir "$top/plugins/integrated-vnc-server/tests" --rfb-client "$top/tests/support/rfb_client.py" \
	--peer-server "$top/build/tests/bin/talvo-ivnc-serve-peer" "$@" \
	-- "$top/cmake/win64/wine-run.sh" --dll-path "$deps/bin" --dll-path "$top/build-win64/bin"
