#!/usr/bin/env bash
# Runs a Windows program of the build under Wine; the emulator of the Windows build's tests and custom
# commands. The folders given with --dll-path go on WINEPATH, so that the program finds the DLLs of the
# dependency prefix and of the build. With --qttest the program is a Qt Test: its results go to a file,
# since Wine's console shows nothing of them, and the runner prints that file and ends with the test's
# exit code. Expects the Wine environment that scripts/test-win64.sh sets up (WINEPREFIX, DISPLAY).
# Usage: wine-run.sh [--dll-path DIR]... [--qttest] PROGRAM [ARGUMENT...]
set -uo pipefail

paths=()
qttest=0
while [ $# -gt 0 ]; do
	case "$1" in
	--dll-path)
		paths+=("$2")
		shift 2
		;;
	--qttest)
		qttest=1
		shift
		;;
	*) break ;;
	esac
done

if [ $# -lt 1 ]; then
	echo "usage: $0 [--dll-path DIR]... [--qttest] PROGRAM [ARGUMENT...]" >&2
	exit 2
fi
if [ -z "${WINEPREFIX:-}" ]; then
	echo "wine-run: WINEPREFIX is not set: run the Windows programs and tests through scripts/test-win64.sh" >&2
	exit 2
fi

# Z: is the root of the Linux file system in every Wine prefix
winepath=
for path in "${paths[@]}"; do
	winepath+="Z:${path//\//\\};"
done
export WINEPATH="$winepath${WINEPATH:-}"

program=$1
shift

results=
child=
finish()
{
	local status=$1
	if [ -n "$results" ]; then
		[ -s "$results/output.txt" ] && cat "$results/output.txt"
		[ -f "$results/result.txt" ] && cat "$results/result.txt"
		rm -rf "$results"
	fi
	exit "$status"
}
# a time-out of ctest ends the runner: the program goes with it
stop()
{
	[ -n "$child" ] && kill "$child" 2>/dev/null
	[ -n "$child" ] && wait "$child" 2>/dev/null
	echo "wine-run: $program was stopped" >&2
	finish 124
}
trap stop TERM INT HUP

arguments=("$@")
if [ $qttest -eq 1 ]; then
	results=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 2
	arguments+=(-o "$results/result.txt,txt")
fi

# a job in the background reads /dev/null unless told otherwise: the program gets the runner's input.
# A test's own output goes to a file: what Wine starts on a program's behalf and keeps for the prefix
# (explorer.exe for the desktop, which lives while any program uses the desktop) inherits the program's
# output, and on ctest's pipe it would keep ctest waiting for the test long after the test has ended.
if [ $qttest -eq 1 ]; then
	wine "$program" "${arguments[@]}" <&0 >"$results/output.txt" 2>&1 &
else
	wine "$program" "${arguments[@]}" <&0 &
fi
child=$!
wait "$child"
status=$?
child=
finish $status
