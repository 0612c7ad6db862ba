#!/usr/bin/env bash
# Installs what is needed, builds talvo and runs the main job.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"

"$top/build/bin/talvo-wire-demo"
