#!/usr/bin/env bash
# Runs the talvo-server benchmark under Wine: an Xvfb of 1024x768 at 24 bits and a Wine prefix of its own,
# talvo-server.exe with the integrated VNC server over the repainting scene, consoles of the Linux build.
# Usage: benchmarks/ivnc-talvo-server/run.sh [SECONDS]   (after scripts/build.sh talvo-console-driver
# linux-platform and scripts/build-win64.sh). Not a test: run it on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
deps=${TALVO_WIN64_DEPS_PREFIX:-$top/build-win64-deps}
work=$(mktemp -d "${TMPDIR:-/tmp}/talvo-ivnc-talvo-server.XXXXXX")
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
# VNC authentication's DES from OpenSSL's legacy provider, as the Windows tests have it
OPENSSL_MODULES="Z:$deps/lib/ossl-modules"
OPENSSL_CONF="Z:$top/cmake/win64/openssl-legacy.cnf"
export OPENSSL_MODULES=${OPENSSL_MODULES//\//\\} OPENSSL_CONF=${OPENSSL_CONF//\//\\}
export TALVO_LINUX_BUILD_DIR=${TALVO_LINUX_BUILD_DIR:-$top/build}
python3 "$(dirname "$0")/ivnc_talvo_server_benchmark.py" --top "$top" --seconds "${1:-15}" -- \
	"$top/cmake/win64/wine-run.sh" --dll-path "$deps/bin" --dll-path "$top/build-win64/bin"
