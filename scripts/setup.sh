#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the
# Ravix Configurator need. Only packages that are missing are installed, so the
# script can be run again at any time. Needs root or sudo when something is missing.
set -euo pipefail

packages=(
  cmake g++ pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5sql5-sqlite
  libusb-dev avrdude
  umockdev libumockdev-dev
  xvfb xauth
  clang-format clang-14 libclang-rt-14-dev
  debhelper dpkg-dev lintian appstream desktop-file-utils groff-base
  python3-jsonschema valgrind
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "setup: all packages are installed"
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: missing packages (${missing[*]}); run this script as root or install sudo" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
