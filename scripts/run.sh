#!/usr/bin/env bash
# Sets up the machine, builds the Ravix Configurator and starts it. Arguments
# are passed on to the program ("debug", "log").
# BUILD_DIR chooses the build folder (default: build in the source tree).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build}

"$source_dir/scripts/setup.sh"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --target ravix-configurator -j"$(nproc)"

program=("$build_dir/ravix-configurator" "$@")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # No desktop session (e.g. over ssh): show the window on a virtual screen.
  echo "run: no display found, starting on a virtual X server (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${program[@]}"
fi
exec "${program[@]}"
