#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Orlix with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
app="${ORLIX_BUILD_DIR:-build}/orlix/orlix"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Orlix: built the libraries and their tests; the application itself is not part of this build yet."
