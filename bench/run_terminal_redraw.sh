#!/bin/bash
# Times terminal_redraw in an 80x25 tmux pane and with its standard output in a file, a few
# runs each, and prints the medians and their ratio.
# Usage: run_terminal_redraw.sh path/to/terminal_redraw [lines] [runs]
set -eu
program=$(realpath "$1")
lines=${2:-200000}
runs=${3:-5}
socket="bench_$$"
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

tmux -L "$socket" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$work" \
  "env -i PATH=/usr/bin:/bin TERM=tmux-256color HISTFILE=/dev/null PS1='bench\$ ' bash --norc --noprofile"
tmux -L "$socket" set-option -g status off
tmux -L "$socket" resize-window -t bench -x 80 -y 25

# Runs one command line in the pane and waits until it has written its "done" file.
in_pane() {
  rm -f "$work/done"
  tmux -L "$socket" send-keys -t bench -l "$1; touch done"
  tmux -L "$socket" send-keys -t bench Enter
  local deadline=$((SECONDS + 600))
  while [ ! -e "$work/done" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "no end of: $1"; exit 1; }
    sleep 0.1
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for run in $(seq "$runs"); do
  in_pane "TIMEFORMAT=%3R; { time $program $lines; } 2>> terminal.times"
  in_pane "TIMEFORMAT=%3R; { time $program $lines > screen.txt; } 2>> redirected.times"
done
terminal=$(median < "$work/terminal.times")
redirected=$(median < "$work/redirected.times")
echo "lines: $lines, runs: $runs"
echo "terminal (tmux 80x25): ${terminal} s"
echo "redirected to a file:  ${redirected} s"
awk -v t="$terminal" -v r="$redirected" 'BEGIN { printf "ratio terminal/redirected: %.2f\n", t / r }'
