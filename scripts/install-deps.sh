#!/usr/bin/env bash
# Installs every Debian package the client's build, tests and run need. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format lld
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth nodejs
  # the sources of the users' locales tests build with localedef
  locales
  # peers of the file and database bridges' benchmark
  sqlite3 unzip
  # the renderer dump writes cores with gdb's gcore
  gdb
  # common services
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev rapidjson-dev libspdlog-dev libfmt-dev
  libasio-dev libsqlite3-dev zlib1g-dev libminizip-dev libzip-dev
  libboost-dev libboost-program-options-dev libboost-filesystem-dev libboost-system-dev
  libboost-date-time-dev libx11-dev hwdata
  # vision
  libeigen3-dev libopencv-dev libyuv-dev
  # browser and windows
  qtbase5-dev qtwebengine5-dev libqt5webengine5 libqt5svg5-dev qttools5-dev-tools
  libqt5websockets5-dev
  fonts-dejavu-core
  # sound-server volumes; audio tests run a private server driven by pactl
  libpulse-dev pulseaudio pulseaudio-utils
  # window tests under a private X server with a window manager
  openbox xdotool x11-utils fonts-wqy-microhei
  # xrandr: a screen's resolution changed while the client runs
  x11-xserver-utils
  # a compositing manager for the translucent dialog mask
  xcompmgr
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
