#!/usr/bin/env bash
# Builds talvo with ThreadSanitizer into build-tsan and runs the console connection tests under it.
# Usage: scripts/sanitize.sh [ctest name pattern, default: the console connection tests]
# Exits non-zero when a test fails or the sanitizer reports a race.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-tsan"
pattern=${1:-'^(tst_VncConnection|tst_TalvoConnection|tst_ComputerControlInterface)$'}
jobs=${TALVO_SANITIZE_JOBS:-4}

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
	-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
	-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
	-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
	-DTALVO_BUILD_FUZZERS=OFF >/dev/null
if ! cmake --build "$build" -- -j"$jobs" >"$build/sanitize-build.log" 2>&1; then
	echo "sanitize: building failed (see $build/sanitize-build.log)"
	grep -E "error|Error" "$build/sanitize-build.log" | head -n 40
	exit 1
fi

# Every report fails the test through the exit code; races in the uninstrumented libraries
# are listed in the suppressions beside this script. QProcess starts children with a vfork-like
# clone that shares the parent's memory, so the sanitizer takes the parent for a forked child and
# would end it at its next thread start: die_after_fork=0.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp exitcode=66 halt_on_error=0 die_after_fork=0 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" -R "$pattern" --output-on-failure -j"$jobs"
