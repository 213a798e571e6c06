# INPUT on the command line answers the prompt on a terminal too: the title, the prompt and the
# name stand as if the name had been typed and Enter pressed, no key is read, and the run goes
# on as from the prompt; -v leaves its line below the screen once the terminal is given back.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

message ALICE BOB 1_A title > "$workdir/IN TWO.TXT"
start_shell
run_in_shell "clear"
text "$tool -v 'IN TWO.TXT'"; keys Enter
wait_for_row 1 'Verwerking van record :  1'
wait_for_text 'shell\$$' "the shell's prompt"
[ "$(pane | grep -c 'Input filenaam')" = 0 ] || fail "the prompt still stands after the run"
pane | grep -q "^orifeed1: 1 message converted, 7 input lines read, " ||
  fail "no summary line below the screen"
run_in_shell 'echo status: $?'
wait_for_text '^status: 0$' "exit status 0"

# A failure: the name behind the prompt, the report, the wait for a key.
run_in_shell "clear"
text "$tool NOFILE.TXT 2> errors.txt"; keys Enter
wait_for_text '^Hit any key to return to system$' "the wait"
[ "$(pane_row 1)" = 'QUORMAX Export naar Orgineel import' ] || fail "no title on row 1"
[ "$(pane_row 2)" = 'Input filenaam:NOFILE.TXT' ] || fail "the name is not behind the prompt"
pane_row 4 | grep -Eq '^File not found in module ORIFEED1 at address ' || fail "no report on row 4"
wait_for_visible_cursor
text "q"
wait_for_row 7 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 255$' "exit status 255"
expect_terminal_given_back
echo PASS
