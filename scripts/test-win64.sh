#!/usr/bin/env bash
# Builds the Windows tree (scripts/build-win64.sh) and runs its tests under Wine, on an X display and in a
# Wine prefix of this run's own, both removed at the end, also when something fails. Arguments go to ctest
# (e.g. -R NAME). Exits non-zero when the build, the set-up or a test fails.
# The Windows tests that talk to Linux programs find them in build/ (scripts/build.sh builds them).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVO_WIN64_BUILD_DIR:-$top/build-win64}

# bounds of the steps (seconds): the prefix set-up takes about 40 s on a loaded machine
readonly DisplayStartBound=30
readonly PrefixSetupBound=300
readonly WineCommandBound=120
readonly TestTimeout=${TALVO_WIN64_TEST_TIMEOUT:-300}
readonly StopBound=30

"$top/scripts/build-win64.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/talvo-win64-tests.XXXXXX")
xvfb=
cleanup()
{
	local status=$?
	if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
		timeout "$StopBound" wineserver -k >/dev/null 2>&1 || true
		timeout "$StopBound" wineserver -w >/dev/null 2>&1 || true
	fi
	if [ -n "$xvfb" ]; then
		kill "$xvfb" 2>/dev/null || true
		timeout "$StopBound" tail --pid="$xvfb" -f /dev/null 2>/dev/null || kill -KILL "$xvfb" 2>/dev/null || true
	fi
	if [ "$status" -ne 0 ] && [ -s "$work/wineserver.log" ]; then
		echo "test-win64: the wineserver's own messages:" >&2
		cat "$work/wineserver.log" >&2
	fi
	rm -rf "$work"
	exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step()
{
	echo "test-win64: $*"
}

# Runs a set-up step within a bound; its output is shown only when it fails.
bounded()
{
	local seconds=$1 description=$2
	shift 2
	if ! timeout "$seconds" "$@" </dev/null >"$work/step.log" 2>&1; then
		cat "$work/step.log" >&2
		echo "test-win64: $description failed or took longer than $seconds s" >&2
		exit 1
	fi
}

# a free display, chosen by the X server itself
step "starting Xvfb"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 $((DisplayStartBound * 10))); do
	[ -s "$work/display" ] && break
	kill -0 "$xvfb" 2>/dev/null || break
	sleep 0.1
done
if [ ! -s "$work/display" ]; then
	cat "$work/xvfb.log" >&2
	echo "test-win64: Xvfb did not start within $DisplayStartBound s" >&2
	exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

export WINEPREFIX="$work/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH

step "making the Wine prefix on $DISPLAY"
started=$SECONDS
bounded "$PrefixSetupBound" "wineboot" wineboot -i
# a crashing program must end, not wait for someone to close a dialog
bounded "$WineCommandBound" "turning off the crash dialog" \
	wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
# OpenSSL 3 keeps DES, which LibVNCServer and LibVNCClient take from it for VNC authentication, in its
# legacy provider: the prefix's provider, activated by a configuration of the rig's own
export OPENSSL_MODULES="Z:${TALVO_WIN64_DEPS_PREFIX:-$top/build-win64-deps}/lib/ossl-modules"
export OPENSSL_CONF="Z:$top/cmake/win64/openssl-legacy.cnf"
OPENSSL_MODULES=${OPENSSL_MODULES//\//\\}
OPENSSL_CONF=${OPENSSL_CONF//\//\\}
# the service manager gives the services it starts the system environment of the registry, not its own
for variable in OPENSSL_MODULES OPENSSL_CONF; do
	bounded "$WineCommandBound" "putting $variable into the system environment" \
		wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v "$variable" \
		/t REG_SZ /d "${!variable}" /f
done
bounded "$PrefixSetupBound" "waiting for the prefix set-up" wineserver -w
# one wineserver for the whole run, and the prefix's own processes started apart from any test's pipes:
# else services.exe inherits the first test's output and ctest waits for it
# its own output in a file of its own, shown when the run fails: when the wineserver crashes, or ends a
# process for a protocol error, the tests' programs die without a word (a client that cannot start a
# server in its place exits with status 1) and only the wineserver's stderr says why
if ! timeout "$WineCommandBound" wineserver -p </dev/null >"$work/wineserver.log" 2>&1; then
	cat "$work/wineserver.log" >&2
	echo "test-win64: starting the wineserver failed or took longer than $WineCommandBound s" >&2
	exit 1
fi
bounded "$WineCommandBound" "starting the prefix's services" wine cmd.exe /c exit
step "Wine prefix ready in $((SECONDS - started)) s"

export TALVO_LINUX_BUILD_DIR=${TALVO_LINUX_BUILD_DIR:-$top/build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout "$TestTimeout" "$@"
