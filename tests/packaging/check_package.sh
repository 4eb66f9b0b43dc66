#!/bin/bash
# Builds the Debian package from a build tree, checks its control data and
# files, unpacks it into a temporary root and starts the unpacked program.
#
#   check_package.sh BUILD_DIR CPACK HAS_DONGLE_SIM
#
# HAS_DONGLE_SIM is 1 when the build defines ravix-dongle-sim. Exits 77 (the
# test's skip code) when dpkg-deb is missing.
set -u

# The program is started with this argument; it keeps running until the
# time-out ends it. "simulate": on its built-in dongle and unit, no hardware.
start_argument="simulate"
# Long enough for a sanitizer build on a busy machine to reach the simulated
# dongle and the sample package before it is stopped.
start_seconds=10

build=${1:?usage: check_package.sh BUILD_DIR CPACK HAS_DONGLE_SIM}
cpack=${2:?usage: check_package.sh BUILD_DIR CPACK HAS_DONGLE_SIM}
has_dongle_sim=${3:?usage: check_package.sh BUILD_DIR CPACK HAS_DONGLE_SIM}
version=4.0.770

if ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "SKIP: dpkg-deb is not installed"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A fixed-text line must be present in a listing.
expect_in() {
    local what=$1 text=$2 listing=$3
    grep -qF -- "$text" <<<"$listing" || fail "$what: \"$text\" missing"
}

if ! [ -x "$build/ravix-configurator" ]; then
    echo "FAIL: $build/ravix-configurator is not built"
    exit 1
fi

# cpack's own run first builds every target of the tree (its preinstall step).
# The tree is already built here, so the same install script is run directly:
# the package is the one `cpack` makes, without building while other tests run.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
    -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D "CPACK_INSTALL_SCRIPTS=$build/cmake_install.cmake" \
    -D CPACK_INSTALL_PREFIX=/usr -D CMAKE_INSTALL_DO_STRIP=1 >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
fi
deb=$(find "$work/out" -maxdepth 1 -name "ravix-configurator_${version}_*.deb")
if [ "$(wc -l <<<"$deb")" -ne 1 ] || ! [ -f "$deb" ]; then
    ls -R "$work/out"
    echo "FAIL: expected one ravix-configurator_${version}_<arch>.deb"
    exit 1
fi
echo "built $(basename "$deb")"

# Control data.
info=$(dpkg-deb --info "$deb")
echo "$info"
[ "$(dpkg-deb --field "$deb" Package)" = ravix-configurator ] || fail "wrong package name"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "wrong version"
# The package names of Depends, alternatives included, one per line.
depends=$(dpkg-deb --field "$deb" Depends | sed 's/[,|]/\n/g' | awk '{ print $1 }')
for library in libqt5core5a libqt5gui5 libqt5widgets5 libqt5serialport5 libusb-0.1-4; do
    grep -qxF "$library" <<<"$depends" || fail "Depends lacks $library"
done
[ "$(dpkg-deb --field "$deb" Recommends)" = avrdude ] || fail "avrdude is not recommended"
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb --field "$deb" Description)" ] || fail "no description"
# The postinst must be there and executable (dpkg-deb marks it with "*").
[[ $info =~ \*[[:space:]]+postinst ]] || fail "no executable postinst"

# Files, their places and modes.
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
expect_in "program" "./usr/bin/ravix-configurator" "$contents"
expect_in "udev rules" "./usr/lib/udev/rules.d/60-ravix-dongle.rules" "$contents"
expect_in "desktop entry" "./usr/share/applications/ravix-configurator.desktop" "$contents"
expect_in "icon" "./usr/share/icons/hicolor/256x256/apps/ravix-configurator.png" "$contents"
expect_in "guide" "./usr/share/doc/ravix-configurator/README.md" "$contents"
expect_in "sample firmware package" "./usr/share/doc/ravix-configurator/ravix-sample.rfp" "$contents"
if [ "$has_dongle_sim" = 1 ]; then
    expect_in "simulated dongle" "./usr/bin/ravix-dongle-sim" "$contents"
fi
expect_in "command-line tool" "./usr/bin/ravix-cli" "$contents"
expect_in "manual page" "./usr/share/man/man1/ravix-cli.1" "$contents"
expect_in "bash completion" "./usr/share/bash-completion/completions/ravix-cli" "$contents"
grep -qE '^-rwxr-xr-x .* \./usr/bin/ravix-configurator$' <<<"$contents" ||
    fail "the program is not installed with mode 755"
world_writable=$(awk '$1 !~ /^l/ && substr($1, 9, 1) == "w" { print $NF }' <<<"$contents")
[ -z "$world_writable" ] || fail "world-writable in the package: $world_writable"

# Unpacked into a temporary root.
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
desktop=$root/usr/share/applications/ravix-configurator.desktop
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
for line in "Type=Application" "Name=Ravix Configurator" "Exec=ravix-configurator" \
    "Icon=ravix-configurator"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
grep -qE '^Categories=.+;$' "$desktop" || fail "desktop entry has no categories"
icon=$root/usr/share/icons/hicolor/256x256/apps/ravix-configurator.png
# A PNG's width and height are the big-endian words at bytes 16 and 20.
if [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" != 0000010000000100 ]; then
    fail "the 256x256 icon is not 256 x 256 pixels"
fi

# The unpacked command-line tool answers, and its manual page and completion are sound.
"$root/usr/bin/ravix-cli" --version | grep -qF "ravix-cli 4.0 (revision 770)" ||
    fail "the unpacked ravix-cli does not tell its version"
manual=$(find "$root/usr/share/man/man1" -name 'ravix-cli.1*' | head -n 1)
if [ -z "$manual" ]; then
    fail "no manual page for ravix-cli"
elif command -v groff >/dev/null 2>&1; then
    # groff reports unknown requests and macros as warnings on standard error.
    warnings=$(zcat -f "$manual" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "the manual page does not format cleanly: $warnings"
fi
bash -n "$root/usr/share/bash-completion/completions/ravix-cli" ||
    fail "the bash completion is not valid bash"

# The unpacked program starts and keeps running until the time-out ends it
# (status 124); any other status means it failed or quit on its own.
mkdir -p "$work/home"
mkdir -m 700 "$work/runtime"
(
    cd "$work/home" || exit 1
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
    export XDG_RUNTIME_DIR=$work/runtime
    export QT_QPA_PLATFORM=offscreen
    # The diagnostic lines the checks below read are printed only when asked.
    export QT_LOGGING_RULES='*.debug=true'
    # shellcheck disable=SC2086 # an empty argument must vanish, not become ""
    timeout -k 2 "$start_seconds" "$root/usr/bin/ravix-configurator" $start_argument
) >"$work/run.log" 2>&1
status=$?
if [ "$status" -ne 124 ]; then
    cat "$work/run.log"
    fail "the unpacked program ended with status $status within ${start_seconds} s"
fi
# On the simulated dongle, with the installed sample package found.
if [ "$start_argument" = simulate ]; then
    grep -qF "Usbd: scanUSB: Dongle v3 has been attached" "$work/run.log" ||
        fail "the simulated dongle was not attached"
    grep -qF "/usr/share/doc/ravix-configurator/ravix-sample.rfp\"" "$work/run.log" ||
        fail "the sample firmware package was not found"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) with $(basename "$deb")"
    exit 1
fi
echo "OK: $(basename "$deb")"
