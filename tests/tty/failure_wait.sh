# A failure on a terminal: the report at the cursor, the wait for one key that is not shown,
# keys typed before the wait are dropped, exit status 255.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
text "$tool"; keys Enter
wait_for_row 2 'Input filenaam:'
text "NOFILE.TXT"; keys Enter
wait_for_text '^Hit any key to return to system$' "the wait"
report='^File not found in module ORIFEED1 at address [0-9A-F]{4}:[0-9A-F]{4}$'
wait_for_text "$report" "the report"
[ "$(pane_row 3)" = '' ] || fail "no empty row above the report"
pane_row 4 | grep -Eq "$report" || fail "the report is not on row 4"
[ "$(pane_row 5)" = '' ] || fail "no empty row below the report"
wait_for_row 6 'Hit any key to return to system'
wait_for_cursor 5,31
wait_for_visible_cursor
text "q"
# The key of the wait is not shown and does not reach the shell.
wait_for_row 7 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255"
expect_terminal_given_back
echo PASS
