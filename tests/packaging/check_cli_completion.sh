#!/bin/bash
# Runs ravix-cli's bash completion on typical command lines and compares the
# words it offers.
#
#   check_cli_completion.sh COMPLETION_FILE
set -u
completion=${1:?usage: check_cli_completion.sh COMPLETION_FILE}
# shellcheck source=/dev/null
source "$completion" || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch stage.json firmware.rfp notes.txt "stage left.json" -- "-odd.rfp"
mkdir profiles

failures=0
# expect "WANTED WORDS" WORD... : completes the last word of the command line.
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ravix_cli
    # Words joined by "|", so a word with a space shows as one.
    local offered
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [ "$offered" != "$wanted" ]; then
        echo "FAIL: [$*] offered \"$offered\", wanted \"$wanted\""
        failures=$((failures + 1))
    fi
}

expect "apply|dump|flash|history|info|inventory|save-profile" ravix-cli ""
expect "save-profile" ravix-cli s
expect "--help|--inventory|--log|--no-inventory|--simulate|--version" ravix-cli --
expect "--csv|--help|--json" ravix-cli inventory --
expect "--help|--json" ravix-cli history 001a2b3c4d --
expect "--fleet|--help|--label" ravix-cli apply --
expect "--help|--json" ravix-cli --simulate info --
expect "--fleet|--help" ravix-cli flash x.rfp --
expect "profiles|stage left.json|stage.json" ravix-cli apply ""
expect "-odd.rfp|firmware.rfp|profiles" ravix-cli flash ""
expect "-odd.rfp|firmware.rfp|notes.txt|profiles|stage left.json|stage.json" ravix-cli dump ""
expect "" ravix-cli apply stage.json --label ""
# A name with a space is one word, not two.
expect "stage left.json" ravix-cli apply "stage "
# After "--" a word starting with "-" is a file, not an option.
expect "-odd.rfp" ravix-cli flash -- -
expect "" ravix-cli -- -

[ "$failures" -eq 0 ] && echo "OK"
exit $((failures != 0))
