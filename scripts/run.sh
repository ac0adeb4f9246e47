#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Orlix with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${ORLIX_BUILD_DIR:-build}/gui/orlix" "$@"
