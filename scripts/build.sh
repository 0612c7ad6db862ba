#!/usr/bin/env bash
# Installs what the build needs, then configures and builds talvo into build/: the targets named
# (such as talvo-product, what is delivered), or everything with the tests and benchmarks.
# Usage: scripts/build.sh [TARGET...]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# paths inside the checkout are hashed relative to it, so that clones elsewhere share the compiled objects
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# the tests' precompiled header: without this ccache compiles every unit that uses it afresh
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
# a unity build compiles the headers that a target's sources share once for every 16 of them: under half the
# compile time of the product (sources with options of their own, the tests among them, stay alone)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
# a grouped test class (tst_Foo) is built as its folder's program (talvo_add_tests_in_directory)
targets=()
for target in "$@"; do
	targets+=(--target "$target")
	group=$(awk -v class="$target" '$1 == class { print $2 }' "$top/build/tests/test-groups.txt" 2>/dev/null || true)
	if [ -n "$group" ]; then
		targets+=(--target "$group")
	fi
done
cmake --build "$top/build" "${targets[@]}" -- -j"$(nproc)"
