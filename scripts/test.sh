#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest: once in the
# release-with-debug-info build the program ships as, once in a debug build, where the
# debug-only checks (assertions, code-buffer guard pages) are live. Last, every fuzz target
# (clang, its own build folder) runs a few seconds on its corpus, so that a reader that
# breaks on its own seeds or saved inputs cannot land.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for build_type in RelWithDebInfo Debug; do
  build_dir="build"
  [ "$build_type" = Debug ] && build_dir="build-debug"
  echo "== $build_type build ($build_dir)"
  ORLIX_BUILD_DIR="$build_dir" ORLIX_BUILD_TYPE="$build_type" bash scripts/build.sh
  (cd "$build_dir" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
done

echo "== fuzz smoke run (build-fuzz)"
ORLIX_FUZZ_BUILD_DIR=build-fuzz ORLIX_JOBS="$(nproc)" ORLIX_FUZZ_SECONDS=5 bash scripts/fuzz.sh
