#!/usr/bin/env bash
# Times the Windows build's steps and prints a table of wall-clock and CPU seconds: unpacking the packed
# prefix, building the prefix from source without Qt (with --from-source: OpenSSL alone takes long),
# a cold build (no compiler cache) and a warm one (cache filled) into fresh folders, and the Wine tests.
# Usage: benchmarks/win64/run.sh [--cores N] [--from-source] [--without-cold-build]   (--cores 2: taskset -c 0,1)
# Not a test: run it by hand on a machine as idle as can be.
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
cores=$(nproc)
from_source=0
cold_build=1
while [ $# -gt 0 ]; do
	case "$1" in
	--cores) cores=$2; shift 2 ;;
	--from-source) from_source=1; shift ;;
	--without-cold-build) cold_build=0; shift ;;
	*) echo "usage: $0 [--cores N] [--from-source] [--without-cold-build]" >&2; exit 2 ;;
	esac
done

pin=()
if [ "$cores" -lt "$(nproc)" ]; then
	pin=(taskset -c "0-$((cores - 1))")
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/talvo-win64-benchmark.XXXXXX")
trap 'rm -rf "$work"' EXIT
rows=()

# Runs a step and adds a row: its wall-clock seconds and the CPU seconds (user + system) of it and its
# children.
measure()
{
	local name=$1
	shift
	local log="$work/${name// /-}.log"
	local timing TIMEFORMAT='%R %U %S'
	if ! timing=$({ time "${pin[@]}" "$@" >"$log" 2>&1; } 2>&1); then
		tail -n 20 "$log" >&2
		echo "benchmark: $name failed" >&2
		exit 1
	fi
	local wall user system
	read -r wall user system <<<"$timing"
	rows+=("$(printf '| %s | %.0f | %.0f |' "$name" "$wall" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")")
	echo "benchmark: $name: $wall s"
}

measure "unpack the prefix" env TALVO_WIN64_DEPS_PREFIX="$work/prefix" "$top/scripts/win64-deps.sh"

if [ $from_source -eq 1 ]; then
	# Qt stays out: it is taken as built, so the script builds everything else
	mkdir -p "$work/source-prefix/share/talvo-win64-deps" "$work/no-packs"
	# the plan of an empty prefix names every component; asked of the checkout's own prefix it names none
	env TALVO_WIN64_DEPS_PREFIX="$work/empty-prefix" TALVO_WIN64_DEPS_PACKS="$work/no-packs" \
		"$top/scripts/win64-deps.sh" --plan | sed -n 's/^win64-deps: would build \(qt .*\) from source$/\1/p' \
		>"$work/source-prefix/share/talvo-win64-deps/VERSIONS"
	measure "prefix from source without Qt" env TALVO_WIN64_DEPS_PREFIX="$work/source-prefix" \
		TALVO_WIN64_DEPS_PACKS="$work/no-packs" TALVO_WIN64_DEPS_JOBS="$cores" "$top/scripts/win64-deps.sh"
fi

if [ $cold_build -eq 1 ]; then
	measure "cold build" env CCACHE_DISABLE=1 TALVO_WIN64_BUILD_DIR="$work/cold" "$top/scripts/build-win64.sh"
fi
measure "warm build" env TALVO_WIN64_BUILD_DIR="$work/warm" "$top/scripts/build-win64.sh"
measure "Wine tests" env TALVO_WIN64_BUILD_DIR="$work/warm" "$top/scripts/test-win64.sh"

echo
echo "$cores cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "| step | wall s | CPU s |"
echo "|---|---|---|"
printf '%s\n' "${rows[@]}"
