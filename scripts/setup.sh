#!/usr/bin/env bash
# Installs what Orlix needs to build and test on Debian 12 (x86-64 host, i386 target).
# Harmless to run again: it only installs packages that are missing.
set -euo pipefail

packages=(
  g++-multilib cmake ninja-build pkg-config python3
  libwxgtk3.2-dev:i386 libgtk-3-dev:i386 zlib1g-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386
  libsparsehash-dev libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  binutils-mipsel-linux-gnu binutils qemu-user valgrind libc6-dbg:i386
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick zip unzip genisoimage python3-xlib strace gdb
  ffmpeg libavcodec-dev:i386
  libgtk-3-dev:i386 libxss-dev:i386 libxi-dev:i386
  gettext locales
  clang-14 libclang-rt-14-dev
)

need_install=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  updated=0
else
  updated=1
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    need_install+=("$p")
  fi
done
if [ "${#need_install[@]}" -gt 0 ] || [ "$updated" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ "${#need_install[@]}" -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${need_install[@]}"
  fi
fi
