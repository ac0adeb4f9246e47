#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, i386).
#   scripts/fuzz.sh TARGET SECONDS   one target (settings bios elf systemcnf cheats gamedb
#                                    state archive disc) for SECONDS
#   scripts/fuzz.sh                  every target side by side for ORLIX_FUZZ_SECONDS (5)
# Each target starts from the project's seeds and the saved regression inputs, and grows a
# corpus of its own in the build folder. A crashing or hanging input is written to
# <build>/fuzz-artifacts/TARGET/; once its reader is mended, keep it in
# fuzz/regressions/TARGET/, where the ordinary test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(settings bios elf systemcnf cheats gamedb state archive disc)
build_dir="${ORLIX_FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${ORLIX_JOBS:-4}"

if [ $# -gt 0 ]; then
  if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || ! printf '%s\n' "${targets[@]}" | grep -qx -- "$1"; then
    echo "usage: $0 [TARGET SECONDS]; targets: ${targets[*]}" >&2
    exit 2
  fi
  run_targets=("$1")
  seconds="$2"
else
  run_targets=("${targets[@]}")
  seconds="${ORLIX_FUZZ_SECONDS:-5}"
fi

if [ ! -f "$build_dir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLIX_FUZZ=ON >/dev/null
fi
cmake --build "$build_dir" -j "$jobs" --target orlix_fuzz_seeds "${run_targets[@]/#/fuzz_}"

# Static objects of the machine live until exit; only leaks of one input's run count.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
seeds="$build_dir/fuzz-seeds"
"$build_dir/fuzz/orlix_fuzz_seeds" "$seeds"

run_one() {
  local target="$1" corpus="$build_dir/fuzz-corpus/$1" artifacts="$build_dir/fuzz-artifacts/$1/"
  local dict=() inputs=("$corpus" "$seeds/$1")
  mkdir -p "$corpus" "$artifacts"
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  # A reader must answer within seconds and within bounded memory: more is a hang or an
  # allocation taken from the file.
  "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -max_len=262144 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "${dict[@]}" "${inputs[@]}" >"$build_dir/fuzz-$target.log" 2>&1
}

failed=()
pids=()
for t in "${run_targets[@]}"; do
  run_one "$t" &
  pids+=("$!")
done
for i in "${!pids[@]}"; do
  t="${run_targets[$i]}"
  if wait "${pids[$i]}"; then
    summary=$(grep -E '^stat::number_of_executed_units|cov: ' "$build_dir/fuzz-$t.log" | tail -2 | tr '\n' ' ')
    echo "fuzz_$t: ok ($summary)"
  else
    failed+=("$t")
    echo "fuzz_$t: FAILED; see $build_dir/fuzz-$t.log and $build_dir/fuzz-artifacts/$t/" >&2
    grep -E '^==[0-9]+==ERROR|runtime error|^SUMMARY|Test unit written' "$build_dir/fuzz-$t.log" >&2 || true
  fi
done
[ "${#failed[@]}" -eq 0 ]
