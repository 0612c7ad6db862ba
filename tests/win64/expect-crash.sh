#!/usr/bin/env bash
# Runs a program that crashes, and passes when it ends by itself as a failure within the bound and its
# output holds the expected text: a crash must neither wait for someone to close a dialog nor pass as
# success, and what the program wrote before must be seen.
# Usage: expect-crash.sh SECONDS EXPECTED_TEXT COMMAND...
set -uo pipefail

bound=$1
expected=$2
shift 2

output=$(mktemp)
trap 'rm -f "$output"' EXIT
started=$SECONDS
timeout --kill-after=10 "$bound" "$@" >"$output" 2>&1
status=$?
elapsed=$((SECONDS - started))
cat "$output"

if [ $status -eq 124 ] || [ $status -eq 137 ]; then
	echo "expect-crash: still running after $bound s"
	exit 1
fi
if [ $status -eq 0 ]; then
	echo "expect-crash: ended with success after $elapsed s"
	exit 1
fi
if ! grep -qF -- "$expected" "$output"; then
	echo "expect-crash: ended with $status after $elapsed s, but without \"$expected\" in its output"
	exit 1
fi
echo "expect-crash: ended with $status after $elapsed s"
