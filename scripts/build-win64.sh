#!/usr/bin/env bash
# Cross-builds talvo for Windows x86_64 into build-win64/ with Debian's mingw-w64, against the prefix of
# scripts/win64-deps.sh: talvo-core.dll, the programs (.exe), the plugins (NAME.dll in bin/plugins) and
# the tests that run under Wine (scripts/test-win64.sh). The Linux-only parts are left out.
# Usage: scripts/build-win64.sh [TARGET...]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/win64-deps.sh"

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# paths inside the checkout are hashed relative to it, so that clones elsewhere share the compiled objects
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# the tests' precompiled header: without this ccache compiles every unit that uses it afresh
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
build=${TALVO_WIN64_BUILD_DIR:-$top/build-win64}
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
	-DCMAKE_TOOLCHAIN_FILE="$top/cmake/win64/toolchain.cmake" \
	-DTALVO_WIN64_DEPS="${TALVO_WIN64_DEPS_PREFIX:-$top/build-win64-deps}" \
	-DTALVO_BUILD_BENCHMARKS=OFF >"$build/configure.log" 2>&1 || {
	cat "$build/configure.log" >&2
	exit 1
}
grep "Windows build:" "$build/configure.log" | sed 's/^-- /build-win64: /' || true
# a grouped test class (tst_Foo) is built as its folder's program (talvo_add_tests_in_directory)
targets=()
for target in "$@"; do
	targets+=(--target "$target")
	group=$(awk -v class="$target" '$1 == class { print $2 }' "$build/tests/test-groups.txt" 2>/dev/null || true)
	if [ -n "$group" ]; then
		targets+=(--target "$group")
	fi
done
cmake --build "$build" "${targets[@]}" -- -j"$(nproc)"
