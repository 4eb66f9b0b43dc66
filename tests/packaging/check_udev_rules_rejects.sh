#!/bin/bash
# The rules check must catch the faults it is there for: each sample below is
# one broken or unsafe rules file that check_udev_rules.sh has to refuse.
#
#   check_udev_rules_rejects.sh CHECKER SHIPPED_RULES
set -u

checker=${1:?usage: check_udev_rules_rejects.sh CHECKER SHIPPED_RULES}
shipped=${2:?usage: check_udev_rules_rejects.sh CHECKER SHIPPED_RULES}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Syntax and safety: one rule line per sample, checked with --syntax-only.
syntax_samples=(
    'world-writable mode|SUBSYSTEM=="usb", ATTR{idVendor}=="16c0", MODE="0666"'
    'writable for others|SUBSYSTEM=="usb", ATTR{idVendor}=="16c0", MODE="0662"'
    'mode that is not octal|SUBSYSTEM=="usb", MODE="rw-rw----"'
    'unquoted value|SUBSYSTEM==usb, GROUP="plugdev"'
    'missing closing quote|SUBSYSTEM=="usb, GROUP="plugdev"'
    'unknown key|SUBSYTEM=="usb", GROUP="plugdev"'
    'match-only key assigned|SUBSYSTEM="usb", GROUP="plugdev"'
    'assign-only key compared|SUBSYSTEM=="usb", GROUP=="plugdev"'
    'missing comma|SUBSYSTEM=="usb" GROUP="plugdev"'
    'GOTO without LABEL|ACTION=="remove", GOTO="nowhere"'
)
for sample in "${syntax_samples[@]}"; do
    what=${sample%%|*}
    printf '# sample\n%s\n' "${sample#*|}" >"$work/60-sample.rules"
    if "$checker" --syntax-only "$work/60-sample.rules" >"$work/out" 2>&1; then
        echo "FAIL: accepted a rules file with $what"
        cat "$work/out"
        failures=$((failures + 1))
    fi
done

# Content: the shipped file with one needed part taken out, or misnamed.
content_samples=(
    'no ModemManager exclusion|s/, ENV{ID_MM_DEVICE_IGNORE}="1"//|60-ravix-dongle.rules'
    'no latency timer|/latency_timer}="1"/d|60-ravix-dongle.rules'
    'first generation without uaccess|/05e1/s/, TAG+="uaccess"//|60-ravix-dongle.rules'
    'second generation by its shared ids alone|/05dc/s/, ATTR{product}=="Ravix Dongle"//|60-ravix-dongle.rules'
    'first generation without its maker|/05e1/s/, ATTR{manufacturer}=="Ravix"//|60-ravix-dongle.rules'
    'serial port in the wrong group|s/GROUP="dialout"/GROUP="plugdev"/|60-ravix-dongle.rules'
    'name sorting after 73-seat-late.rules|s/^$//|80-ravix-dongle.rules'
)
for sample in "${content_samples[@]}"; do
    IFS='|' read -r what edit name <<<"$sample"
    sed -e "$edit" "$shipped" >"$work/$name"
    if "$checker" "$work/$name" >"$work/out" 2>&1; then
        echo "FAIL: accepted the rules with $what"
        failures=$((failures + 1))
    fi
    rm -f "$work/$name"
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "OK: all ${#syntax_samples[@]} broken and ${#content_samples[@]} incomplete samples refused"
