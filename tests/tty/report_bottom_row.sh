# The failure report, "*Break*" and the wait's text go down to row 25 and scroll every row, as
# a terminal does; while the label line of Ctrl+T stands in row 25 they scroll rows 1 to 24
# above it. Each run starts with the prompt on row 24, where refused lines bring it.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

report="^File not found in module [A-Z0-9 ]{8} at address [0-9A-F]{4}:[0-9A-F]{4}\$"
expect_report_row() {
  pane_row "$1" | grep -Eq "$report" || fail "no report on row $1"
}

# Starts the tool on a cleared pane; eight refused lines (three rows each) scroll the prompt
# down to row 24. The line on standard error goes to a file, out of the rows looked at.
start_with_prompt_on_row_24() {
  keys C-l
  wait_for_row 1 'shell$'
  text "$tool 2> errors.txt"; keys Enter
  wait_for_text '^Input filenaam:$' "the prompt"
  local refused
  for refused in 1 2 3 4 5 6 7 8; do
    text "a,b"; keys Enter
  done
  wait_for_row 23 'Redo from start'
  wait_for_row 24 'Input filenaam:'
  wait_for_cursor 23,15
}

start_shell

# The failure stop: the line end behind the typed name, CR LF, the report on row 25, CR LF
# (every row up one), CR LF, the wait's text on row 25.
start_with_prompt_on_row_24
text "NOFILE.TXT"; keys Enter
wait_for_row 25 'Hit any key to return to system'
wait_for_row 21 'Input filenaam:NOFILE.TXT'
wait_for_row 22 ''
expect_report_row 23
wait_for_row 24 ''
wait_for_cursor 24,31
wait_for_visible_cursor
text "q"
wait_for_row 25 'shell$'
wait_for_row 24 'Hit any key to return to system'
expect_report_row 22
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255"

# The break stop: "*Break*" behind the typed text on row 24, the wait's text on row 25.
start_with_prompt_on_row_24
text "abc"; keys C-c
wait_for_row 25 'Hit any key to return to system'
wait_for_row 24 'Input filenaam:abc*Break*'
wait_for_cursor 24,31
wait_for_visible_cursor
text "q"
wait_for_row 25 'shell$'
wait_for_row 24 'Hit any key to return to system'
wait_for_row 23 'Input filenaam:abc*Break*'
run_in_shell 'echo status: $?'
wait_for_text '^status: 130$' "exit status 130"

# Under the label line: the report and the wait scroll rows 1 to 24, the line keeps row 25;
# at the end it goes and the shell's prompt comes below the wait, nothing scrolled away.
start_with_prompt_on_row_24
keys C-t
wait_for_row 25 '1       2       3       4       5       6       7       8       9       0'
text "NOFILE.TXT"; keys Enter
wait_for_row 24 'Hit any key to return to system'
wait_for_row 20 'Input filenaam:NOFILE.TXT'
wait_for_row 21 ''
expect_report_row 22
wait_for_row 23 ''
wait_for_row 25 '1       2       3       4       5       6       7       8       9       0'
wait_for_visible_cursor
text "q"
wait_for_row 24 'shell$'
wait_for_row 25 ''
wait_for_row 23 'Hit any key to return to system'
expect_report_row 21
wait_for_row 19 'Input filenaam:NOFILE.TXT'
expect_terminal_given_back
echo PASS
