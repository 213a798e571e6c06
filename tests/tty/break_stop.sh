# Ctrl+C at the prompt: "*Break*" right behind the typed text, the wait, exit status 130.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
text "$tool"; keys Enter
wait_for_text '^Input filenaam:$' "the prompt"
prompt_row=$(pane | grep -n '^Input filenaam:$' | cut -d: -f1)
text "abcdef"; keys Left Left Left
wait_for_cursor "$((prompt_row - 1)),18"
keys C-c
wait_for_row "$prompt_row" 'Input filenaam:abcdef*Break*'
wait_for_row $((prompt_row + 1)) 'Hit any key to return to system'
wait_for_visible_cursor
keys Escape
wait_for_row $((prompt_row + 2)) 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 130$' "exit status 130"
expect_terminal_given_back
echo PASS
