# The failure stop waits for a key only when the keys and the screen are both on the terminal
# (failure_wait). With either one, or both, elsewhere it ends at once: no wait's text and no
# wait, so a run whose screen goes to a file while its keys come from the terminal never hangs.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

report='File not found in module [A-Z0-9 ]{8} at address [0-9A-F]{4}:[0-9A-F]{4}'
expect_report_without_wait() {
  grep -aEq "$report" "$1" || fail "no report in $1"
  ! grep -aq 'Hit any key' "$1" || fail "the wait's text in $1"
}

start_shell

# Keys on the terminal, the screen in a file (and the line on standard error in another): the
# shell's prompt comes back by itself.
run_in_shell "clear"
text "$tool > screen.txt 2> errors.txt"; keys Enter
wait_for_raw_mode
text "NOFILE.TXT"; keys Enter
wait_for_row 2 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255 with the screen in a file"
expect_report_without_wait "$workdir/screen.txt"
grep -q 'cannot open input "NOFILE.TXT"' "$workdir/errors.txt" || fail "no line on standard error"

# Keys from a pipe, the screen on the terminal.
run_in_shell "printf 'NOFILE.TXT\\r' | $tool"
wait_for_text "^$report\$" "the report on the terminal"
pane | grep -q 'Hit any key' && fail "the wait's text on the terminal"
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255 with keys from a pipe"

# Neither on the terminal.
run_in_shell "printf 'NOFILE.TXT\\r' | $tool > both.txt"
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255 with neither on the terminal"
expect_report_without_wait "$workdir/both.txt"
expect_terminal_given_back
echo PASS
