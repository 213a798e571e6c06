# A terminal smaller than 80x25 shows the top left of the screen; grown again, it shows all.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
text "$tool"; keys Enter
wait_for_row 2 'Input filenaam:'
tm resize-window -t "$pane_target" -x 40 -y 10
text "abcdefghijklmnopqrstuvwxyz0123456789"
wait_for_row 1 'QUORMAX Export naar Orgineel import'
wait_for_row 2 'Input filenaam:abcdefghijklmnopqrstuvwxy'
wait_for_row 3 ''
tm resize-window -t "$pane_target" -x 80 -y 25
wait_for_row 2 'Input filenaam:abcdefghijklmnopqrstuvwxyz0123456789'
wait_for_cursor 1,51
keys C-c
wait_for_row 3 'Hit any key to return to system'
wait_for_visible_cursor
text "x"
wait_for_row 4 'shell$'
expect_terminal_given_back
echo PASS
