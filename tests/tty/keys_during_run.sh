# Keys typed while the tool converts neither show nor stop it, and do not reach the shell.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
# The input is a pipe that this script feeds, so the run lasts until the script ends it.
# Held open for reading and writing here, it never blocks this script, and the tool meets its
# end only when the script closes it.
mkfifo "$workdir/IN.TXT"
exec 3<> "$workdir/IN.TXT"
text "$tool"; keys Enter
wait_for_row 2 'Input filenaam:'
text "IN.TXT"; keys Enter
for n in 1 2 3; do message ALICE BOB "$n"_A title >&3; done
wait_for_row 1 'Verwerking van record :  3'
text "typed"; keys C-c C-z C-backslash Enter
for n in 4 5; do message ALICE BOB "$n"_A title >&3; done
wait_for_row 1 'Verwerking van record :  5'
exec 3>&-
wait_for_row 2 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 0$' "exit status 0"
expect_terminal_given_back
echo PASS
