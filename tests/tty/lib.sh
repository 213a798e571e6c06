# Helpers for terminal scenarios: a private tmux server with one 80x25 pane running a plain
# shell, keys sent as a terminal sends them, and waits for pane text with a deadline.

set -eu

# ctest counts this status as skipped.
readonly kSkip=77
# Seconds a scenario's tmux server lives at most.
readonly kLifetime=300
# Seconds a wait for pane text may take; generous, as a loaded CI machine is slow to draw.
readonly kDeadline=30

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit "$kSkip"
fi

readonly socket="tty_test_$$"
# The tool's window is not the session's current one, so tmux marks a bell in it.
readonly pane_target=main:tool
workdir=$(mktemp -d)
readonly workdir

finish() {
  tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$workdir"
}
trap finish EXIT
trap 'exit 1' TERM INT HUP
trap 'fail "a command failed at line $LINENO"' ERR

fail() {
  echo "FAIL: $*"
  echo "--- pane ---"
  pane
  echo "------------"
  exit 1
}

tm() { tmux -L "$socket" "$@"; }

# The pane's text, one line per row, trailing blanks dropped.
pane() { tm capture-pane -p -t "$pane_target"; }

# One row of the pane (1 is the top).
pane_row() { pane | sed -n "${1}p"; }

cursor() { tm display-message -p -t "$pane_target" '#{cursor_y},#{cursor_x}'; }

# Starts the shell in a pane of exactly 80x25, with a prompt that scenarios wait for.
start_shell() {
  # The tool under a short path of this scenario's own, so that a command line typed in the
  # pane fits one row wherever the build folder stands.
  if [ -n "${tool:-}" ] && [ -x "$tool" ] && [ ! -e "$workdir/.bin/${tool##*/}" ]; then
    mkdir -p "$workdir/.bin"
    ln -s "$tool" "$workdir/.bin/${tool##*/}"
    tool=$workdir/.bin/${tool##*/}
  fi
  # Both windows end on their own after a while, and the server with them, should this
  # script be killed before it can end the server itself.
  tm -f /dev/null new-session -d -s main -n spare -x 80 -y 25 "sleep $kLifetime"
  tm set-option -g status off
  tm set-option -g escape-time 0
  tm new-window -d -t main: -n tool -c "$workdir" \
    "env -i PATH=/usr/bin:/bin TERM=tmux-256color HISTFILE=/dev/null PS1='shell\$ ' HOME=$workdir timeout $kLifetime bash --norc --noprofile"
  tm resize-window -t "$pane_target" -x 80 -y 25
  wait_for_text 'shell\$' "the shell prompt"
  local size
  size=$(tm display-message -p -t "$pane_target" '#{pane_width}x#{pane_height}')
  [ "$size" = 80x25 ] || fail "the pane is $size"
}

bell_flag() { tm display-message -p -t "$pane_target" '#{window_bell_flag}'; }

# Waits for a bell from the tool, then clears the mark for the next one.
wait_for_bell() {
  local deadline=$((SECONDS + kDeadline))
  while [ "$(bell_flag)" != 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no bell: $1"
    sleep 0.05
  done
  tm select-window -t "$pane_target"
  tm select-window -t main:spare
}

# No bell has come since the last one was cleared.
expect_no_bell() { [ "$(bell_flag)" = 0 ] || fail "a bell: $1"; }

# Keys as tmux names them: "Left", "C-Left", "IC" (Ins), "DC" (Del), "Escape", literal text.
keys() { tm send-keys -t "$pane_target" "$@"; }
text() { tm send-keys -t "$pane_target" -l "$1"; }

# Waits until a line of the pane matches the extended regular expression.
wait_for_text() {
  local pattern=$1 what=$2 deadline=$((SECONDS + kDeadline))
  while ! pane | grep -Eq -- "$pattern"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $what in the pane (looked for /$pattern/)"
    sleep 0.05
  done
}

# Waits until the given row of the pane is exactly the text.
wait_for_row() {
  local row=$1 expected=$2 deadline=$((SECONDS + kDeadline))
  while [ "$(pane_row "$row")" != "$expected" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "row $row is '$(pane_row "$row")', not '$expected'"
    sleep 0.05
  done
}

wait_for_cursor() {
  local expected=$1 deadline=$((SECONDS + kDeadline))
  while [ "$(cursor)" != "$expected" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the cursor is at $(cursor), not $expected (row,column from 0)"
    sleep 0.05
  done
}

# Runs a command line in the shell on a cleared pane and waits for the next prompt.
run_in_shell() {
  keys C-l
  wait_for_row 1 'shell$'
  text "$1"
  keys Enter
  wait_for_text '^shell\$$' "a prompt after '$1'"
}

# Waits until the pane's terminal is in the tool's raw mode. The shell's line editor turns
# echo and line buffering off too, but keeps the signal keys: no ISIG tells the tool's mode.
wait_for_raw_mode() {
  local tty deadline=$((SECONDS + kDeadline))
  tty=$(tm display-message -p -t "$pane_target" '#{pane_tty}')
  while ! stty -a -F "$tty" | grep -q -- '-isig'; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the terminal never went into raw mode"
    sleep 0.05
  done
}

# True while the pane shows its cursor: the tool awaits a key.
wait_for_visible_cursor() {
  local deadline=$((SECONDS + kDeadline))
  while [ "$(tm display-message -p -t "$pane_target" '#{cursor_flag}')" != 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the cursor stays hidden"
    sleep 0.05
  done
}

# Waits until the command runs in the pane's foreground with the terminal in its line mode.
# Keys sent sooner reach the shell's line editor, or stand in the terminal as a finished line
# when it goes back to line mode, where no Backspace edits them any more.
wait_for_line_mode_command() {
  local command=$1 tty deadline=$((SECONDS + kDeadline))
  tty=$(tm display-message -p -t "$pane_target" '#{pane_tty}')
  until [ "$(tm display-message -p -t "$pane_target" '#{pane_current_command}')" = "$command" ] &&
        stty -a -F "$tty" | grep -Eq '(^| )icanon( |$)' &&
        stty -a -F "$tty" | grep -Eq '(^| )echo( |$)'; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$command never ran in line mode"
    sleep 0.05
  done
}

# After a tool has ended: the shell's terminal echoes, edits a line and stops a program with
# Ctrl+C, as it did before the tool ran.
expect_terminal_given_back() {
  keys C-l
  wait_for_row 1 'shell$'
  text "cat"
  keys Enter
  wait_for_line_mode_command cat
  text "abcd"
  wait_for_row 2 'abcd'
  keys BSpace BSpace
  wait_for_row 2 'ab'
  keys Enter
  wait_for_row 3 'ab'
  keys C-c
  wait_for_row 4 '^C'
  wait_for_row 5 'shell$'
  run_in_shell "echo status of cat: \$?"
  wait_for_text '^status of cat: 130$' "cat ended by Ctrl+C"
}

# Messages for the export file: From, To, BID, Title, From, one body line, /EX.
message() {
  printf 'From: %s\r\nTo  : %s\r\nBID : %s\r\nTitle: %s\r\nFrom: %s\r\nbody\r\n/EX\r\n' \
    "$1" "$2" "$3" "$4" "$1"
}
