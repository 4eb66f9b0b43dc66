#!/bin/bash
# The two programs' command lines as a shell sees them: ravix-configurator's
# usage, version and refusal of unknown words without opening a window, and
# ravix-cli's global options after "--" and its log file past a file-size
# limit.
#
#   check_command_lines.sh RAVIX_CONFIGURATOR RAVIX_CLI
set -u
configurator=${1:?usage: check_command_lines.sh RAVIX_CONFIGURATOR RAVIX_CLI}
cli=${2:?usage: check_command_lines.sh RAVIX_CONFIGURATOR RAVIX_CLI}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run NAME COMMAND...: status in $status, output in $work/NAME.out and .err.
# A window that opens would keep running: the time-out (status 124) shows it.
run() {
    local name=$1
    shift
    (cd "$work/cwd" && HOME=$work/home XDG_STATE_HOME=$work/home/state timeout -k 2 20 "$@") \
        >"$work/$name.out" 2>"$work/$name.err"
    status=$?
}
mkdir -p "$work/cwd" "$work/home"

# ravix-configurator: --help and --version need no display and open nothing.
run help env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$configurator" --help
[ "$status" -eq 0 ] || fail "--help ended with status $status"
grep -q '^Usage: ravix-configurator' "$work/help.out" || fail "--help shows no usage"
[ -s "$work/help.err" ] && fail "--help wrote to standard error: $(cat "$work/help.err")"

run version env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$configurator" simulate --version
[ "$status" -eq 0 ] || fail "--version ended with status $status"
[ "$(cat "$work/version.out")" = "ravix-configurator 4.0 (revision 770)" ] ||
    fail "--version shows \"$(cat "$work/version.out")\""

# An unknown word is refused, named once, and the window never opens. The
# toolkit's own options (-platform offscreen) are no unknown words.
run unknown env -u QT_QPA_PLATFORM "$configurator" -platform offscreen simulate bogus
[ "$status" -eq 2 ] || fail "an unknown word ended with status $status, not 2"
grep -qxF "ravix-configurator: unknown keyword 'bogus'" "$work/unknown.err" ||
    fail "the unknown word is not named: $(cat "$work/unknown.err")"
grep -qF -- "--help" "$work/unknown.err" || fail "no pointer to --help"
[ -s "$work/unknown.out" ] && fail "the refusal wrote to standard output"
run option env QT_QPA_PLATFORM=offscreen "$configurator" --simulate
[ "$status" -eq 2 ] && grep -qF "unknown option '--simulate'" "$work/option.err" ||
    fail "an unknown option is not refused (status $status)"

# ravix-cli: after "--" a word is a file, also "--log".
run dashlog "$cli" --simulate save-profile -- --log
[ "$status" -eq 0 ] || fail "save-profile -- --log ended with status $status: $(cat "$work/dashlog.err")"
[ -s "$work/cwd/--log" ] || fail "no profile written to the file named --log"
[ -e "$work/home/state/ravix-configurator" ] && fail "-- --log started the log file"

# With a file-size limit the log file fails with the system's reason; the
# tool is not killed (SIGXFSZ) and its own result stands. Its report goes
# through a pipe, which the limit does not cut.
run limited bash -c 'set -o pipefail; (ulimit -f 1 && exec "$0" --simulate --log --no-inventory info) | cat' "$cli"
[ "$status" -eq 0 ] || fail "info --log under ulimit -f 1 ended with status $status"
grep -q '^ravix-cli: The log file .* cannot be written (File too large)' "$work/limited.err" ||
    fail "the log failure is not told with its reason: $(cat "$work/limited.err")"
grep -qF "Unknown error" "$work/limited.err" && fail "the log failure says \"Unknown error\""
grep -q '^Unit:' "$work/limited.out" || fail "info printed no unit"

[ "$failures" -eq 0 ] && echo OK
exit $((failures != 0))
