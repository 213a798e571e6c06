# A signal while the tool waits at its prompt: the terminal is given back, and the tool dies
# by the signal. Arguments: the tool, the signal's name (TERM, HUP, QUIT).
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1
signal_name=$2

start_shell
text "$tool"; keys Enter
wait_for_row 2 'Input filenaam:'
text "typed"
wait_for_row 2 'Input filenaam:typed'
# The pane runs timeout, which runs the shell, which runs the tool.
timeout_pid=$(tm display-message -p -t "$pane_target" '#{pane_pid}')
shell_pid=$(ps -o pid= --ppid "$timeout_pid" | tr -d ' ')
tool_pid=$(ps -o pid= --ppid "$shell_pid" | tr -d ' ')
[ -n "$tool_pid" ] || fail "no tool process under the shell"
kill -s "$signal_name" "$tool_pid"
wait_for_text '^shell\$$' "the prompt after the signal"
pane_row 2 | grep -q '^Input filenaam:typed$' || fail "the screen was not left as it stood"
run_in_shell 'echo status: $?'
wait_for_text "^status: $((128 + $(kill -l "$signal_name")))\$" "death by SIG$signal_name"
expect_terminal_given_back
echo PASS
