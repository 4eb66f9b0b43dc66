#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the source tree with
# dpkg-buildpackage (Debian's build flags, debhelper) and checks them with
# lintian, which must report no error and no warning.
#
#   scripts/build-debs.sh OUTPUT_DIR
#
# The copy holds the files git tracks, as they are in the working tree, so
# nothing built or left over in the tree reaches the packages. The packages'
# own build skips the tests (DEB_BUILD_OPTIONS=nocheck), which the project's
# test stages run; leave out nocheck by setting RAVIX_DEB_CHECK=1.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=${1:?usage: scripts/build-debs.sh OUTPUT_DIR}
mkdir -p "$output"
output=$(cd "$output" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/ravix-configurator
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files only; symbolic links stay links.
  git -C "$source_dir" ls-files -z | (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$tree"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

options="parallel=$(nproc)"
[ "${RAVIX_DEB_CHECK:-0}" = 1 ] || options="nocheck $options"
echo "build-debs: dpkg-buildpackage -us -uc -b (DEB_BUILD_OPTIONS=\"$options\")"
(cd "$tree" && DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc -b)

changes=$(find "$work" -maxdepth 1 -name '*.changes')
echo "build-debs: lintian $(basename "$changes")"
# --fail-on warning: a warning fails the build as an error does.
lintian --fail-on error,warning --info "$changes"

for file in "$work"/*.deb "$work"/*.buildinfo "$changes"; do
  cp "$file" "$output/"
done
echo "build-debs: packages in $output:"
ls -1 "$output"
