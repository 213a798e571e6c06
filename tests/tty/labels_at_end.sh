# A run to its end with the label line of Ctrl+T shown: the terminal is handed back with the
# screen as the tool left it (the last count on row 1), the label line gone and the shell's
# prompt right below the count; nothing scrolls off the top.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
{ message ALICE BOB 1_A "first"; message CAROL DAVE 2_B "second"; } > "$workdir/IN.TXT"
text "$tool"; keys Enter
wait_for_text '^Input filenaam:$' "the prompt"
keys C-t
wait_for_row 25 '1       2       3       4       5       6       7       8       9       0'
text "IN.TXT"; keys Enter
wait_for_row 2 'shell$'
wait_for_row 1 'Verwerking van record :  2'
wait_for_row 25 ''
[ -f "$workdir/mail.in" ] || fail "no mail.in"
run_in_shell 'echo status: $?'
wait_for_text '^status: 0$' "exit status 0"
expect_terminal_given_back
echo PASS
