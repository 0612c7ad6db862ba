#!/usr/bin/env bash
# Writes PNGs of the shared widgets as an X server shows them, with the core's own style: the lock
# widget, the sign-in and about dialogs and three stacked toasts, and the local directory's configuration
# page with two locations and two computers, and the demonstration's page. Look at them after changing a widget.
# Usage: scripts/widget-shots.sh [OUTPUT_DIRECTORY]   (default: build/widget-shots)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$top/build/widget-shots}")

if [ ! -f "$top/build/build.ninja" ]; then
	"$top/scripts/build.sh"
fi
cmake --build "$top/build" --target talvo-widget-shots journal-platform talvo-tests-plugins-localdirectory \
	talvo-tests-plugins-demo

# the program's configuration, log and caches stay in a directory of their own
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/etc" "$sandbox/tmp" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"

env HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_DATA_HOME="$sandbox/home/.local/share" \
	XDG_CACHE_HOME="$sandbox/home/.cache" XDG_CONFIG_DIRS="$sandbox/etc" XDG_RUNTIME_DIR="$sandbox/runtime" \
	TMPDIR="$sandbox/tmp" TALVO_LOG_LEVEL=crit QT_QPA_PLATFORM=xcb \
	xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
	"$top/build/tests/platform-journal/talvo-widget-shots" "$out"

# the page's own test fills it and grabs it; it keeps its configuration in a sandbox of its own
mkdir -p "$out"
env TALVO_BUILD_DIR="$top/build" TALVO_LOCALDIRECTORY_PAGE_SHOT="$out/localdirectory-page.png" \
	TMPDIR="$sandbox/tmp" QT_QPA_PLATFORM=xcb \
	xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
	"$top/build/tests/tst_LocalDirectoryConfigurationPage" screenshot > "$sandbox/page-shot.txt" 2>&1 ||
	{ cat "$sandbox/page-shot.txt" >&2; exit 1; }
env TALVO_BUILD_DIR="$top/build" TALVO_DEMO_PAGE_SHOT="$out/demo-page.png" \
	TMPDIR="$sandbox/tmp" QT_QPA_PLATFORM=xcb \
	xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
	"$top/build/tests/tst_DemoConfigurationPage" screenshot > "$sandbox/demo-page-shot.txt" 2>&1 ||
	{ cat "$sandbox/demo-page-shot.txt" >&2; exit 1; }
