#!/usr/bin/env bash
# Runs a command (a Windows test under Wine) beside the Linux test-vnc-server of build/ (TALVO_LINUX_BUILD_DIR),
# which serves the test pattern on 127.0.0.1 and records the input it receives. The command finds the
# server's port in TALVO_TEST_VNC_SERVER_PORT and the recording in TALVO_TEST_VNC_SERVER_RECORD; the server
# ends with this script. Exits with the command's exit code, or 1 when the server cannot start.
# Usage: with-linux-vnc-server.sh WIDTH HEIGHT COMMAND...
set -uo pipefail

readonly StartBound=30
readonly PortAttempts=20

width=$1
height=$2
shift 2

server="${TALVO_LINUX_BUILD_DIR:-}/tests/bin/test-vnc-server"
if [ -z "${TALVO_LINUX_BUILD_DIR:-}" ] || [ ! -x "$server" ]; then
	echo "with-linux-vnc-server: no Linux test-vnc-server at '$server': build the Linux tree (scripts/build.sh) and set TALVO_LINUX_BUILD_DIR" >&2
	exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/linux-vnc-server.XXXXXX")
pid=
cleanup()
{
	if [ -n "$pid" ]; then
		kill "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	fi
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# a port that was free a moment ago may be taken by another test first: the server then exits with 2
port=
for _ in $(seq 1 $PortAttempts); do
	candidate=$((20000 + RANDOM % 20000))
	: >"$work/output"
	TEST_VNC_SERVER_RECORD="$work/input" "$server" "$candidate" "$width" "$height" >"$work/output" 2>"$work/errors" &
	pid=$!
	for _ in $(seq 1 $((StartBound * 10))); do
		grep -q "^listening on " "$work/output" && break
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.1
	done
	if grep -q "^listening on $candidate" "$work/output"; then
		port=$candidate
		break
	fi
	kill "$pid" 2>/dev/null
	wait "$pid" 2>/dev/null
	pid=
done

if [ -z "$port" ]; then
	cat "$work/errors" >&2
	echo "with-linux-vnc-server: the Linux test-vnc-server did not start" >&2
	exit 1
fi

TALVO_TEST_VNC_SERVER_PORT=$port TALVO_TEST_VNC_SERVER_RECORD="$work/input" "$@"
