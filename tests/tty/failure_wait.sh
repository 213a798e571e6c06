# A failure on a terminal: the report at the cursor, the wait for one key that is not shown,
# exit status 255. Arguments: the tool, its module name.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1
module=$2

start_shell
text "$tool"; keys Enter
wait_for_text '^Input filenaam:$' "the prompt"
prompt_row=$(pane | grep -n '^Input filenaam:$' | cut -d: -f1)
text "NOFILE.TXT"; keys Enter
wait_for_text '^Hit any key to return to system$' "the wait"
report="^File not found in module $module at address [0-9A-F]{4}:[0-9A-F]{4}\$"
wait_for_text "$report" "the report"
[ "$(pane_row $((prompt_row + 1)))" = '' ] || fail "no empty row above the report"
pane_row $((prompt_row + 2)) | grep -Eq "$report" || fail "the report is not right below"
[ "$(pane_row $((prompt_row + 3)))" = '' ] || fail "no empty row below the report"
wait_for_row $((prompt_row + 4)) 'Hit any key to return to system'
wait_for_cursor "$((prompt_row + 3)),31"
wait_for_visible_cursor
text "q"
# Once the terminal is given back, the line on standard error from column 1 of the next row;
# the key of the wait is not shown and does not reach the shell.
name=$(basename "$tool")
missing=NOFILE.TXT
[ "$module" = MIRFEED1 ] && missing=MIRFEED.CFG  # read before the input is opened
line="$name: cannot open input \"$missing\" ($workdir/$missing): No such file or directory"
rows=$(((${#line} + 79) / 80))
wait_for_row $((prompt_row + 5 + rows)) 'shell$'
shown=
# A row of the pane comes without its trailing blanks: the full rows are padded to 80.
for ((row = prompt_row + 5; row < prompt_row + 4 + rows; row++)); do
  shown+=$(printf '%-80s' "$(pane_row "$row")")
done
shown+=$(pane_row $((prompt_row + 4 + rows)))
[ "$shown" = "$line" ] || fail "the line on standard error is '$shown', not '$line'"
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255"
expect_terminal_given_back
echo PASS
