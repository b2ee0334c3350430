#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the program needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

BUILD_PKGS=(
  cmake g++ make pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libqt6opengl6-dev
  libpng-dev liblcms2-dev libgif-dev libimagequant-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xtest0-dev libxcb-keysyms1-dev
  libxcb-composite0-dev libxcb-xfixes0-dev libx11-dev libx11-xcb-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-kor
  libzxing-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  xdg-utils libssl-dev qt6-translations-l10n ccache dpkg-dev file
)
TEST_PKGS=(
  xvfb openbox trayer xdotool xterm x11-xserver-utils x11-utils fonts-noto-cjk fonts-dejavu-core
  clang libclang-rt-14-dev pngcheck openssl python3 xclip chromium x11-xkb-utils
  dbus-daemon dbus-bin xfce4-panel xfconf xfwm4 desktop-file-utils
)

want=("${BUILD_PKGS[@]}")
if [ "${1:-}" = "--with-tests" ]; then want+=("${TEST_PKGS[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
