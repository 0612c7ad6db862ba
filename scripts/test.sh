#!/usr/bin/env bash
# Installs what is needed, builds talvo, runs every test and the bounded fuzz runs, then builds the
# Windows tree and runs its tests under Wine (scripts/test-win64.sh).
# Exits non-zero on any failure.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"

# The Linux tests wait on the programs they drive more than they compute: the Windows tree builds beside
# them at the lowest priority, so that the compiler takes only the processor time they leave.
win64_log="$top/build/win64-build.log"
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

"$top/scripts/fuzz.sh" "${TALVO_FUZZ_SECONDS:-30}" || status=1
"$top/scripts/test-win64.sh" || status=1

exit $status
