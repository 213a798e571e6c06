# Keys from a pipe with the screen on the terminal, and keys from the terminal with the
# screen redirected to a file.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
message ALICE BOB 1_A "first" > "$workdir/IN.TXT"
run_in_shell "printf 'IN.TXX\\x08T\\r' | $tool"
wait_for_row 1 'Verwerking van record :  1'
run_in_shell 'echo status: $?'
wait_for_text '^status: 0$' "exit status 0 with keys from a pipe"

run_in_shell "clear"
text "$tool > screen.txt"; keys Enter
wait_for_raw_mode
text "IN"; keys BSpace
text "N.TXT"; keys Enter
wait_for_row 2 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 0$' "exit status 0 with the screen in a file"
run_in_shell "cat -A screen.txt | head -3"
wait_for_text '^Input filenaam:IN\.TXT\^M\$$' "the typed line in the file"
expect_terminal_given_back
echo PASS
