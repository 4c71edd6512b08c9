#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Installs only what is missing, so running it again is cheap and harmless.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-tidy clang-format
  # window, web view and the libraries the host links
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # the icons the program's dialogs show (the error icon)
  adwaita-icon-theme
  libbrotli-dev libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libzip-dev zlib1g-dev libpng-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libspdlog-dev libssl-dev
  xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
  minisign openssl hyperfine curl zip unzip dbus-x11 python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
