#!/usr/bin/env bash
# Sets up the machine, builds the Ravix Configurator and starts it. Arguments
# are passed on to the program ("debug", "log", "simulate"); without arguments
# and without a dongle it starts on the simulated dongle ("simulate").
# BUILD_DIR chooses the build folder (default: build in the source tree).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build}

"$source_dir/scripts/setup.sh"
# The same build type as scripts/test.sh, so that the two commands share one
# build and each builds only what changed since the other.
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build_dir" --target ravix-configurator -j"$(nproc)"

# A dongle on this machine: a libusb generation (16c0:05dc, 16c0:05e1) or the
# third generation ("Ravix Dongle v3") on the USB bus, or a port named by
# RAVIX_DONGLE_PORT.
dongle_present() {
  [[ -n "${RAVIX_DONGLE_PORT:-}" ]] && return 0
  local device
  for device in /sys/bus/usb/devices/*; do
    if [[ "$(cat "$device/idVendor" 2>/dev/null)" == 16c0 &&
      "$(cat "$device/idProduct" 2>/dev/null)" =~ ^05(dc|e1)$ ]]; then
      return 0
    fi
    [[ "$(cat "$device/product" 2>/dev/null)" == "Ravix Dongle v3" ]] && return 0
  done
  compgen -G "/dev/serial/by-id/*Ravix_Dongle_v3*" >/dev/null
}

arguments=("$@")
if [[ $# -eq 0 ]] && ! dongle_present; then
  echo "run: no dongle found, starting on the simulated dongle (simulate)"
  arguments=(simulate)
fi
program=("$build_dir/ravix-configurator" "${arguments[@]}")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # No desktop session (e.g. over ssh): show the window on a virtual screen.
  echo "run: no display found, starting on a virtual X server (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${program[@]}"
fi
exec "${program[@]}"
