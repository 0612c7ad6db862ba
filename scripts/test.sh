#!/usr/bin/env bash
# Installs what is needed, builds talvo and runs every Linux test, builds the Windows tree and runs its
# tests under Wine (scripts/test-win64.sh), and runs the bounded fuzz runs (scripts/fuzz.sh).
# Exits non-zero on any failure.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"

# The tests of both trees wait on the programs they drive more than they compute, and those under Wine
# mostly one after the other: the Windows build runs beside the Linux tests, the fuzz runs beside the
# Windows tests, each at the lowest priority, so that it takes only the processor time the tests leave.
win64_log="$top/build/win64-build.log"
fuzz_log="$top/build/fuzz.log"
echo "test: building the Windows tree beside the Linux tests (log: $win64_log)"
nice -n 19 "$top/scripts/build-win64.sh" >"$win64_log" 2>&1 &
win64_build=$!

status=0
ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)" || status=1

if ! wait "$win64_build"; then
	echo "test: building the Windows tree failed:"
	tail -n 60 "$win64_log"
	exit 1
fi

echo "test: fuzzing beside the Windows tests (log: $fuzz_log)"
nice -n 19 "$top/scripts/fuzz.sh" "${TALVO_FUZZ_SECONDS:-30}" >"$fuzz_log" 2>&1 &
fuzz=$!
"$top/scripts/test-win64.sh" || status=1
fuzz_status=0
wait "$fuzz" || fuzz_status=1
cat "$fuzz_log"
[ "$fuzz_status" -eq 0 ] || status=1

exit $status
