#!/bin/bash
# Checks a udev rules file for the Ravix dongles.
#
#   check_udev_rules.sh RULES_FILE            the shipped rules: syntax and content
#   check_udev_rules.sh --syntax-only FILE    syntax and safety only (used on bad samples)
#
# udevadm verify checks the syntax where this udev has it (systemd 253 and
# later; Debian 12's udevadm has not). The own check below runs always: every
# line is empty, a comment, or comma-separated KEY op "value" pairs with keys
# that udev knows and operators that fit them, every GOTO has its LABEL, and no
# device node is made writable for everybody.
set -u

syntax_only=0
if [ "${1:-}" = "--syntax-only" ]; then
    syntax_only=1
    shift
fi
rules=${1:?usage: check_udev_rules.sh [--syntax-only] RULES_FILE}
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# udev's keys: those only compared, and those that may also be assigned.
match_keys=" ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS SYSCTL CONST TEST PROGRAM RESULT "
assign_keys=" ATTR ENV TAG NAME SYMLINK OWNER GROUP MODE SECLABEL RUN LABEL GOTO IMPORT OPTIONS SYSCTL "
pair_re='^([A-Z]+)(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"([^"]*)"[[:space:]]*(,|$)'

check_syntax() {
    local number=0 line rest key op value labels="" gotos=""
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        rest=${line#"${line%%[![:space:]]*}"}
        [ -z "$rest" ] || [ "${rest:0:1}" = "#" ] && continue
        while [ -n "$rest" ]; do
            if ! [[ $rest =~ $pair_re ]]; then
                fail "line $number: not a KEY op \"value\" pair at: $rest"
                break
            fi
            key=${BASH_REMATCH[1]}
            op=${BASH_REMATCH[3]}
            value=${BASH_REMATCH[4]}
            rest=${rest:${#BASH_REMATCH[0]}}
            rest=${rest#"${rest%%[![:space:]]*}"}
            if [ "$op" = "==" ] || [ "$op" = "!=" ]; then
                [[ $match_keys == *" $key "* || $key == ENV || $key == ATTR || $key == TAG ]] ||
                    fail "line $number: $key cannot be compared"
            else
                [[ $assign_keys == *" $key "* ]] || fail "line $number: $key cannot be assigned"
            fi
            case $key in
            LABEL) labels+=" $value " ;;
            GOTO) gotos+=" $value" ;;
            MODE)
                # The last digit is "others": no write bit (2) for everybody.
                [[ $value =~ ^0?[0-7]{3}$ ]] || fail "line $number: MODE \"$value\" is not an octal mode"
                [[ ${value: -1} =~ [2367] ]] && fail "line $number: MODE \"$value\" is world-writable"
                ;;
            esac
        done
    done <"$rules"
    for target in $gotos; do
        [[ $labels == *" $target "* ]] || fail "GOTO \"$target\" has no LABEL"
    done
}

# A rule line (not a comment) that holds every given text.
expect_rule() {
    local what=$1
    shift
    local lines
    lines=$(grep -v '^[[:space:]]*#' "$rules")
    for text in "$@"; do
        lines=$(grep -F -- "$text" <<<"$lines")
    done
    [ -n "$lines" ] || fail "no rule for $what holding: $*"
}

check_content() {
    local name prefix
    name=$(basename "$rules")
    prefix=${name%%-*}
    # uaccess only becomes access rights in 73-seat-late.rules.
    if ! [[ $prefix =~ ^[0-9]+$ ]] || [ "$((10#$prefix))" -ge 73 ]; then
        fail "$name does not sort before 73-seat-late.rules"
    fi
    # 16c0:05dc and 16c0:05e1 are shared ids: the dongles' strings must match too.
    expect_rule "the second-generation dongle" 'SUBSYSTEM=="usb"' 'ATTR{idVendor}=="16c0"' \
        'ATTR{idProduct}=="05dc"' 'ATTR{manufacturer}=="Ravix"' 'ATTR{product}=="Ravix Dongle"' \
        'GROUP="plugdev"' 'TAG+="uaccess"'
    expect_rule "the first-generation dongle" 'SUBSYSTEM=="usb"' 'ATTR{idVendor}=="16c0"' \
        'ATTR{idProduct}=="05e1"' 'ATTR{manufacturer}=="Ravix"' 'ATTR{product}=="Ravix Updater"' \
        'GROUP="plugdev"' 'TAG+="uaccess"'
    expect_rule "the third-generation dongle's port" 'SUBSYSTEM=="tty"' 'ATTRS{idVendor}=="0403"' \
        'ATTRS{product}=="Ravix Dongle v3"' 'GROUP="dialout"' 'TAG+="uaccess"' \
        'ENV{ID_MM_DEVICE_IGNORE}="1"'
    expect_rule "the third-generation dongle's latency timer" 'SUBSYSTEM=="tty"' \
        'ATTRS{product}=="Ravix Dongle v3"' 'ATTR{device/latency_timer}="1"'
    grep -q '0666' "$rules" && fail "0666 appears in $name"
}

if udevadm verify --help >/dev/null 2>&1; then
    # Groups such as plugdev need not exist on the machine that checks.
    udevadm verify --resolve-names=never "$rules" || fail "udevadm verify rejects $rules"
else
    echo "udevadm verify is not available here; using the own syntax check only"
fi
check_syntax
[ "$syntax_only" = 1 ] || check_content

if [ "$failures" -ne 0 ]; then
    echo "$failures problem(s) in $rules"
    exit 1
fi
echo "OK: $rules"
