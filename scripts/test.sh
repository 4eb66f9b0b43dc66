#!/usr/bin/env bash
# Sets up the machine, builds the Ravix Configurator with its tests and runs
# every test. Arguments are passed to CMake (e.g. -DRAVIX_WERROR=ON).
# BUILD_DIR chooses the build folder (default: build in the source tree).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$source_dir/build}

"$source_dir/scripts/setup.sh"
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON "$@"
cmake --build "$build_dir" -j"$(nproc)"
# Window tests use Qt's offscreen platform, so no display is needed.
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
