# SIGTERM while the tool waits at its prompt: the terminal is given back, the tool dies by
# the signal.
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/lib.sh" || exit 1
tool=$1

start_shell
text "$tool"; keys Enter
wait_for_row 2 'Input filenaam:'
text "typed"
wait_for_row 2 'Input filenaam:typed'
shell_pid=$(tm display-message -p -t main '#{pane_pid}')
tool_pid=$(ps -o pid= --ppid "$shell_pid" | tr -d ' ')
[ -n "$tool_pid" ] || fail "no tool process under the shell"
kill -TERM "$tool_pid"
wait_for_row 3 'Terminated'
wait_for_row 4 'shell$'
run_in_shell 'echo status: $?'
wait_for_text '^status: 143$' "death by SIGTERM"
expect_terminal_given_back
echo PASS
