#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest in three
# configurations: the release-with-debug-info build the program ships as; a debug build,
# where the debug-only checks (assertions, code-buffer guard pages) are live; and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer (cmake -DORLIX_SANITIZE=ON, build
# directory build-asan), where any sanitizer report ends its test program and so fails the
# run. Thread and memory checks under valgrind are scripts/memcheck.sh (not run here).
# First, every fuzz target (clang, its own build folder) runs a few seconds on its corpus, so
# that a reader that breaks on its own seeds or saved inputs cannot land.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The fuzz smoke run goes first, so that the test runs close the output with their totals.
echo "== fuzz smoke run (build-fuzz)"
ORLIX_FUZZ_BUILD_DIR=build-fuzz ORLIX_JOBS="$(nproc)" ORLIX_FUZZ_SECONDS=5 bash scripts/fuzz.sh

for config in RelWithDebInfo:build:OFF Debug:build-debug:OFF RelWithDebInfo:build-asan:ON; do
  IFS=: read -r build_type build_dir sanitize <<<"$config"
  echo "== $build_type build ($build_dir, sanitizers $sanitize)"
  ORLIX_BUILD_DIR="$build_dir" ORLIX_BUILD_TYPE="$build_type" ORLIX_SANITIZE="$sanitize" \
    bash scripts/build.sh
  # The sanitizer build's tests get their ASAN_OPTIONS/UBSAN_OPTIONS from CTest itself
  # (cmake/OrlixHelpers.cmake), so a plain ctest in build-asan runs them the same way.
  (cd "$build_dir" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
done

