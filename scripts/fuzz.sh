#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time from its seed corpus.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build="$top/build-fuzz"
work="$top/.fuzz"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DTALVO_BUILD_TESTS=OFF -DTALVO_BUILD_FUZZERS=ON >/dev/null
targets=$(find "$top/fuzz" -maxdepth 1 -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
# shellcheck disable=SC2086
if ! cmake --build "$build" --target $targets >"$build/fuzz-build.log" 2>&1; then
	echo "fuzz: building the fuzz targets failed"
	grep -E "error|Error" "$build/fuzz-build.log" | head -n 40
	exit 1
fi

# one target per core at a time: each still gets a core of its own for its whole run
jobs=${TALVO_FUZZ_JOBS:-$(nproc)}
run_target() {
	local target=$1
	local seeds="$top/fuzz/corpus/${target#fuzz_}"
	local corpus="$work/$target"
	rm -rf "$corpus" "$work/$target-artifacts"
	mkdir -p "$corpus" "$work/$target-artifacts"
	[ -d "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null || true
	local result=0
	# malloc_limit_mb catches any allocation sized by an unchecked length from the input
	ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$target" "$corpus" \
		-max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=64 \
		-timeout=10 -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
		>"$work/$target.log" 2>&1 || result=$?
	echo $result >"$work/$target.status"
}

mkdir -p "$work"
for target in $targets; do
	while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
		wait -n || true
	done
	echo "fuzz: $target for ${seconds}s"
	rm -f "$work/$target.status"
	run_target "$target" &
done
wait

# reported in the targets' order, each with what it found
status=0
for target in $targets; do
	if [ "$(cat "$work/$target.status" 2>/dev/null)" != 0 ]; then
		echo "fuzz: $target FOUND A PROBLEM (see $work/$target.log)"
		tail -n 40 "$work/$target.log"
		status=1
	else
		grep -E '^stat::number_of_executed_units' "$work/$target.log" || true
	fi
done
exit $status
