#!/usr/bin/env bash
# Installs what building and testing Quorix needs on Debian 12, skipping what
# is already there (the lint step included). Runs apt-get through sudo when
# not root.
set -euo pipefail

packages=(build-essential cmake qt6-base-dev libgl-dev libgtest-dev libgmock-dev clang libclang-rt-14-dev
          clang-format clang-tidy)
# The USBasp is reached through libusb-1.0.
packages+=(pkg-config libusb-1.0-0-dev)
# Making and checking the Debian package (scripts/check-package.sh).
packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db)
# The AVR toolchain's objcopy reads back the HEX files quorix-cli writes.
packages+=(binutils-avr)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
