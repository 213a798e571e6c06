#!/bin/bash
# Times a command line in an 80x25 tmux pane and with its standard output in a file, a few
# runs each, and prints the medians and their ratio.
#
#   run_terminal_redraw.sh [-C folder] [-n runs] command line
#
# The command runs in the folder (a fresh temporary one by default); give programs by their
# absolute paths. The benchmark programs are built only when asked for:
#   cmake --preset release -DMAILFEED_BENCH=ON && cmake --build --preset release
# Examples:
#   run_terminal_redraw.sh build/release/bench/terminal_redraw 200000
#   run_terminal_redraw.sh -C /tmp/inet "printf 'IN.TXT\r' | /path/to/inetfeed"
set -eu
folder=""
runs=5
while getopts "C:n:" option; do
  case $option in
    C) folder=$(realpath "$OPTARG") ;;
    n) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
command="$*"
socket="bench_$$"
work=$(mktemp -d)
[ -n "$folder" ] || folder=$work
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

tmux -L "$socket" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$folder" \
  "env -i PATH=/usr/bin:/bin TERM=tmux-256color HISTFILE=/dev/null PS1='bench\$ ' bash --norc --noprofile"
tmux -L "$socket" set-option -g status off
tmux -L "$socket" resize-window -t bench -x 80 -y 25

# Runs one command line in the pane and waits until it has written its "done" file.
in_pane() {
  rm -f "$work/done"
  tmux -L "$socket" send-keys -t bench -l "$1; touch $work/done"
  tmux -L "$socket" send-keys -t bench Enter
  local deadline=$((SECONDS + 600))
  while [ ! -e "$work/done" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "no end of: $1"; exit 1; }
    sleep 0.1
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for run in $(seq "$runs"); do
  in_pane "TIMEFORMAT=%3R; { time { $command; }; } 2>> $work/terminal.times"
  # A new file every run: on ext4 a file emptied by the redirection makes the close wait
  # for its new blocks, which is no part of what is measured here.
  in_pane "rm -f $work/screen.txt; TIMEFORMAT=%3R; { time { $command; } > $work/screen.txt; } 2>> $work/redirected.times"
done
terminal=$(median < "$work/terminal.times")
redirected=$(median < "$work/redirected.times")
echo "command: $command; runs: $runs"
echo "terminal (tmux 80x25): ${terminal} s"
echo "redirected to a file:  ${redirected} s"
awk -v t="$terminal" -v r="$redirected" 'BEGIN { printf "ratio terminal/redirected: %.2f\n", t / r }'
