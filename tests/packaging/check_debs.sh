#!/bin/bash
# Checks the Debian packages that scripts/build-debs.sh made: each package is
# unpacked with dpkg-deb -x and its control data and files are checked; the
# unpacked programs are started.
#
#   check_debs.sh DEB_DIR
#
# Exits 77 (the test's skip code) when DEB_DIR is empty, i.e. no packages
# were built for this run.
set -u
shopt -s nullglob

deb_dir=${1:-}
version=4.0.770
if [ -z "$deb_dir" ]; then
    echo "SKIP: no package folder given (set RAVIX_DEB_DIR when configuring, or run scripts/build-debs.sh)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The package's .deb, its files unpacked under $work/root/NAME.
declare -A deb
for name in ravix-common ravix-cli ravix-configurator ravix-tools; do
    found=$(find "$deb_dir" -maxdepth 1 -name "${name}_${version}_*.deb")
    if [ "$(wc -l <<<"$found")" -ne 1 ] || ! [ -f "$found" ]; then
        fail "expected one ${name}_${version}_<arch>.deb in $deb_dir"
        continue
    fi
    deb[$name]=$found
    [ "$(dpkg-deb --field "$found" Package)" = "$name" ] || fail "$name: wrong package name"
    [ "$(dpkg-deb --field "$found" Version)" = "$version" ] || fail "$name: wrong version"
    [ -n "$(dpkg-deb --field "$found" Maintainer)" ] || fail "$name: no maintainer"
    mkdir -p "$work/root/$name"
    dpkg-deb -x "$found" "$work/root/$name" || fail "$name: dpkg-deb -x failed"
    world_writable=$(dpkg-deb --contents "$found" | awk '$1 !~ /^l/ && substr($1, 9, 1) == "w" { print $NF }')
    [ -z "$world_writable" ] || fail "$name: world-writable: $world_writable"
done
[ "${#deb[@]}" -eq 4 ] || { echo "$failures problem(s)"; exit 1; }

# expect_files NAME PATH...: each path is a file (or link) in the unpacked package.
expect_files() {
    local name=$1
    shift
    for path in "$@"; do
        [ -f "$work/root/$name$path" ] || [ -L "$work/root/$name$path" ] ||
            fail "$name lacks $path"
    done
}
# The package's names of Depends, alternatives included, one per line.
depends_of() {
    dpkg-deb --field "${deb[$1]}" Depends | sed 's/[,|]/\n/g' | awk 'NF { print $1 }'
}

# ravix-common: the dongle rules both programs need, the sample package where
# programs may read it (never /usr/share/doc), and the formats.
expect_files ravix-common /lib/udev/rules.d/60-ravix-dongle.rules \
    /usr/share/ravix/ravix-sample.rfp \
    /usr/share/doc/ravix-common/profile-format.md \
    /usr/share/doc/ravix-common/info-json.md \
    /usr/share/doc/ravix-common/ravix-cli-info.schema.json \
    /usr/share/doc/ravix-common/copyright
[ "$(dpkg-deb --field "${deb[ravix-common]}" Architecture)" = all ] ||
    fail "ravix-common is not Architecture: all"
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' \
    "$work/root/ravix-common/usr/share/doc/ravix-common/ravix-cli-info.schema.json" ||
    fail "the installed JSON Schema is not JSON"
rules=$work/root/ravix-common/lib/udev/rules.d/60-ravix-dongle.rules
grep -q 'ATTR{idProduct}=="05dc".*ATTR{product}=="Ravix Dongle"' "$rules" ||
    fail "the shared id 16c0:05dc is matched without the dongle's product string"
# The postinst triggers the dongles only, never every usb and tty device.
dpkg-deb -e "${deb[ravix-common]}" "$work/control-common"
if [ -f "$work/control-common/postinst" ]; then
    grep 'udevadm trigger' "$work/control-common/postinst" | grep -qv -- '-match=' &&
        fail "the postinst triggers devices without a match"
fi

# ravix-cli: the tool, its manual page and completion, and no GUI library.
expect_files ravix-cli /usr/bin/ravix-cli /usr/share/man/man1/ravix-cli.1.gz \
    /usr/share/bash-completion/completions/ravix-cli
depends_of ravix-cli | grep -qx ravix-common || fail "ravix-cli does not depend on ravix-common"
gui=$(depends_of ravix-cli | grep -E '^(libqt5gui5|libqt5widgets5|libx11|libxcb|libgl|libegl|libfontconfig|libfreetype|libwayland|libxkbcommon)' || true)
[ -z "$gui" ] || fail "ravix-cli depends on GUI libraries: $(echo $gui)"
# The inventory needs the SQLite driver, a plugin the library scan cannot see.
for library in libqt5core5a libqt5serialport5 libusb-0.1-4 libqt5sql5-sqlite; do
    depends_of ravix-cli | grep -qx "$library" || fail "ravix-cli does not depend on $library"
done
# What the program itself links, beyond the package's word for it.
linked=$(ldd "$work/root/ravix-cli/usr/bin/ravix-cli" 2>/dev/null | grep -E 'Qt5(Gui|Widgets)|libX11|libxcb|libGL' || true)
[ -z "$linked" ] || fail "ravix-cli links GUI libraries: $linked"
"$work/root/ravix-cli/usr/bin/ravix-cli" --version | grep -qxF "ravix-cli 4.0 (revision 770)" ||
    fail "the unpacked ravix-cli does not tell its version"
bash -n "$work/root/ravix-cli/usr/share/bash-completion/completions/ravix-cli" ||
    fail "the bash completion is not valid bash"

# ravix-configurator: the window, its menu entry, AppStream metadata, icons.
expect_files ravix-configurator /usr/bin/ravix-configurator \
    /usr/share/man/man1/ravix-configurator.1.gz \
    /usr/share/applications/ravix-configurator.desktop \
    /usr/share/metainfo/ravix-configurator.metainfo.xml \
    /usr/share/icons/hicolor/256x256/apps/ravix-configurator.png \
    /usr/share/icons/hicolor/32x32/apps/ravix-configurator.png \
    /usr/share/icons/hicolor/scalable/apps/ravix-configurator.svg
for library in libqt5widgets5 libqt5sql5-sqlite ravix-common; do
    depends_of ravix-configurator | grep -qx "$library" || fail "ravix-configurator does not depend on $library"
done
[ "$(dpkg-deb --field "${deb[ravix-configurator]}" Recommends)" = avrdude ] ||
    fail "ravix-configurator does not recommend avrdude"
desktop=$work/root/ravix-configurator/usr/share/applications/ravix-configurator.desktop
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
metainfo=$work/root/ravix-configurator/usr/share/metainfo/ravix-configurator.metainfo.xml
if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
else
    fail "appstreamcli is not installed"
fi
icon=$work/root/ravix-configurator/usr/share/icons/hicolor/256x256/apps/ravix-configurator.png
# A PNG's width and height are the big-endian words at bytes 16 and 20.
[ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = 0000010000000100 ] ||
    fail "the 256x256 icon is not 256 x 256 pixels"
"$work/root/ravix-configurator/usr/bin/ravix-configurator" --version |
    grep -qxF "ravix-configurator 4.0 (revision 770)" ||
    fail "the unpacked ravix-configurator does not tell its version"

# ravix-tools: the simulator and its manual page, not in the other packages.
expect_files ravix-tools /usr/bin/ravix-dongle-sim /usr/share/man/man1/ravix-dongle-sim.1.gz
for name in ravix-cli ravix-configurator ravix-common; do
    [ -e "$work/root/$name/usr/bin/ravix-dongle-sim" ] && fail "$name holds the simulator"
done

# A manual page for every installed program, formatting cleanly.
for name in ravix-cli ravix-configurator ravix-tools; do
    for program in "$work/root/$name"/usr/bin/*; do
        manual=$work/root/$name/usr/share/man/man1/$(basename "$program").1.gz
        if ! [ -f "$manual" ]; then
            fail "no manual page for $(basename "$program")"
        elif command -v groff >/dev/null 2>&1; then
            warnings=$(zcat "$manual" | groff -man -Tutf8 -ww -z 2>&1)
            [ -z "$warnings" ] || fail "$(basename "$manual") does not format cleanly: $warnings"
        fi
    done
done

# The unpacked window starts on the simulated hardware and finds the sample
# package in the data folder beside its bin folder (a merged tree of the
# packages stands for the installed system).
root=$work/merged
mkdir -p "$root"
for name in ravix-common ravix-configurator; do
    cp -a "$work/root/$name/." "$root/"
done
mkdir -p "$work/home"
mkdir -m 700 "$work/runtime"
(
    cd "$work/home" || exit 1
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
    export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=true'
    timeout -k 2 10 "$root/usr/bin/ravix-configurator" simulate
) >"$work/run.log" 2>&1
status=$?
if [ "$status" -ne 124 ]; then
    cat "$work/run.log"
    fail "the unpacked program ended with status $status within 10 s"
fi
grep -qF "Usbd: scanUSB: Dongle v3 has been attached" "$work/run.log" ||
    fail "the simulated dongle was not attached"
grep -qF "$root/usr/share/ravix/ravix-sample.rfp\"" "$work/run.log" ||
    fail "the sample firmware package was not found in /usr/share/ravix"

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) with the packages in $deb_dir"
    exit 1
fi
echo "OK: the four packages in $deb_dir"
