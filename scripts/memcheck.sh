#!/usr/bin/env bash
# Runs the thread and memory tests under valgrind: memcheck (uninitialised reads, invalid
# accesses) and helgrind (races, lock-order and lock misuse). Any
# report fails the run. Slow (several minutes), so CI does not run it; repeat it after
# changing threads, locks, memory reserves or the ini and stream layers.
#
#   scripts/memcheck.sh [build-dir]     (default: build, configured and built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
[ -d "$build_dir" ] || ORLIX_BUILD_DIR="$build_dir" bash scripts/build.sh

utilities="$build_dir/common/src/Utilities"
memory_tests=(
  "$utilities/test_IniInterfaceTests" "$utilities/test_StreamsTests"
  "$utilities/test_MemcpyFastTests" "$build_dir/orlix/test_ConfigTests"
  "$build_dir/orlix/test_SysThreadBaseTests"
)
thread_tests=(
  "$utilities/test_MutexTests" "$utilities/test_ThreadingTests" "$utilities/test_EventSourceTests"
)
# Not here: the reserve tests commit memory from a page-fault handler, which valgrind does
# not pass such faults to; the MXCSR tests need the host's DAZ/FTZ bits, which valgrind
# does not model. Death tests fork a child that dies on purpose.
memcheck_filter='-*DeathTest*:EmuCoreConfig.MxcsrWords*:EmuCoreConfig.SetCpuState*'
# The thread tests that misuse locks on purpose (a thread ending with a lock held, a lock
# abandoned by its holder, a thread object destroyed under its running thread) would be
# reported as what they are.
helgrind_filter='-*DeathTest*:*NeverReleased*:*HeldPastTheDeadlockTimeout*:*StillRunningThread*'

failed=()
run() {
  local tool="$1" test="$2" filter="$3"
  shift 3
  echo "== $tool: $(basename "$test")"
  cmake --build "$build_dir" --target "$(basename "$test")" >/dev/null
  if ! valgrind --tool="$tool" --error-exitcode=99 --quiet "$@" \
      "$test" --gtest_filter="$filter" >"$build_dir/$tool-$(basename "$test").log" 2>&1; then
    failed+=("$tool $(basename "$test") (see $build_dir/$tool-$(basename "$test").log)")
  fi
}

# Leaks are listed in the logs but are no failure: a mutex abandoned to a holder that never
# lets go is kept on purpose.
for t in "${memory_tests[@]}" "${thread_tests[@]}"; do
  run memcheck "$t" "$memcheck_filter" --leak-check=full --errors-for-leak-kinds=none
done
for t in "${thread_tests[@]}"; do
  run helgrind "$t" "$helgrind_filter" --suppressions=scripts/helgrind.supp
done
# A disc source's new-disc notification, sent from a thread of its own.
run helgrind "$build_dir/orlix/test_CdvdBootInfoTests" '*Notification*' \
  --suppressions=scripts/helgrind.supp

# Failed checks on eight threads at once, with one Ignore (a GUI test: it starts its own
# display when none is set). The toolkit's accessibility bridge forks a helper whose exit
# the checker reports; the test needs no accessibility.
export NO_AT_BRIDGE=1
run helgrind "$build_dir/gui/test_AssertionDialogTests" '*EightThreads*' \
  --suppressions=scripts/helgrind.supp

if [ "${#failed[@]}" -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "memcheck and helgrind: no reports"
