#!/usr/bin/env bash
# Installs what is needed, builds talvo, runs every test and the bounded fuzz runs, then builds the
# Windows tree and runs its tests under Wine (scripts/test-win64.sh).
# Exits non-zero on any failure.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"

status=0
ctest --test-dir "$top/build" --output-on-failure -j"$(nproc)" || status=1
"$top/scripts/fuzz.sh" "${TALVO_FUZZ_SECONDS:-30}" || status=1
"$top/scripts/test-win64.sh" || status=1

exit $status
