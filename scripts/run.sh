#!/usr/bin/env bash
# Installs what is missing, builds everything and starts Orlix.
#
# With a reachable X display the program starts with the given arguments. Without one
# (DISPLAY unset or unreachable) the same program runs on an Xvfb display of its own and
# boots the test ROM of the build ("orlix --nogui --nodisc --fullboot") with settings seeded
# in a temporary folder, so that the user's own settings are not touched; its log
# (emuLog.txt) is printed as it grows, and the run ends by itself after the ROM's last line
# (60 s at most), with the program's exit status.
#
# ORLIX_BUILD_DIR chooses the build (default "build"); ORLIX_SKIP_BUILD=1 starts a build
# that is already made, without the set-up and the build steps.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORLIX_SKIP_BUILD:-0}" != 1 ]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi
build_dir="${ORLIX_BUILD_DIR:-build}"
program="$build_dir/gui/orlix"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$program" "$@"
fi

rom_settings="$build_dir/testrom/ORLIX_ui.ini"
if [ ! -f "$rom_settings" ]; then
  echo "run.sh: no X display, and no test ROM in $build_dir/testrom to boot without one" >&2
  exit 1
fi
if [ "$#" -gt 0 ]; then
  echo "run.sh: no X display: booting the test ROM; the arguments are not used" >&2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orlix-run.XXXXXX")"
xvfb_pid=
program_pid=
tail_pid=
cleanup() {
  for pid in $tail_pid $program_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until grep -q '[0-9]' "$work/display" 2>/dev/null; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
display=":$(tr -dc '0-9' <"$work/display")"

# A new user's folders: a home whose first-time wizard is done, and a settings folder that
# names the test ROM as the BIOS and the project's plugins.
home="$work/home"
mkdir -p "$home/.config/ORLIX" "$work/settings"
printf 'RunWizard=0\n' >"$home/.config/ORLIX/usermode.ini"
cp "$rom_settings" "$work/settings/ORLIX_ui.ini"
log="$home/ORLIX/logs/emuLog.txt"

# No recompiler is built yet: the first start's report of them is answered with OK.
DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  ORLIX_DIALOG_ANSWERS='ORLIX Recompiler Error(s)=5100' \
  "$program" --nogui --nodisc --fullboot --cfgpath="$work/settings" \
  >"$work/program.out" 2>&1 &
program_pid=$!

running() { # a child that has not ended (an ended child stays a zombie until waited for)
  [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"
}

exec {log_fd}< <(exec tail -n +1 -F "$log" 2>/dev/null)
tail_pid=$!
last_line="Orlix test ROM: done."
finished=0
pending=
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  chunk=
  if IFS= read -r -t 1 -u "$log_fd" chunk; then
    line="$pending$chunk"
    pending=
    line="${line%$'\r'}"
    printf '%s\n' "$line"
    if [ "$line" = "$last_line" ]; then
      finished=1
      break
    fi
  else
    # A time-out keeps the part of a line read so far.
    pending="$pending$chunk"
    running "$program_pid" || break
  fi
done

if [ "$finished" != 1 ]; then
  if running "$program_pid"; then
    echo "run.sh: the test ROM did not finish within 60 s; the program's output:" >&2
  else
    echo "run.sh: the program ended before the test ROM finished; its output:" >&2
  fi
  cat "$work/program.out" >&2
  exit 1
fi
kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
