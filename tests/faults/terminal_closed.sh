# The terminal closed under the tool (its tmux window killed): at the prompt, while it converts
# from a pipe, or while the failure stop waits for a key, the tool ends and does not wait on a
# terminal that is gone.
#   terminal_closed.sh TOOL_BINARY prompt|converting|failure_wait
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/../tty/lib.sh" || exit 1
tool=$1 moment=$2
extra=()
name=$(basename "$tool")

case $name in
  mirfeed1)
    printf '#CB-CALL\r\nNL14AB\r\n#OUTPUT\r\nOUT.IMP\r\n#ROUTE\r\nMIRNET\r\n#TEXTHEADER\r\n' \
      > "$workdir/MIRFEED.CFG" ;;
  inetfeed)
    mkdir -p "$workdir/drive_c/MAIL"
    extra=(--drive-c "$workdir/drive_c") ;;
esac

# The process of the tool's binary that runs in this scenario's folder.
find_tool() {
  local pid
  for pid in $(ps -eo pid=,args= | awk -v t="$tool" '$2 == t { print $1 }'); do
    [ "$(readlink "/proc/$pid/cwd")" = "$workdir" ] && echo "$pid"
  done
  return 0
}

start_shell
text "$tool${extra[*]:+ ${extra[*]}}"; keys Enter
wait_for_text 'Input filenaam:$' "the prompt"
case $moment in
  prompt)
    text "typed" ;;
  converting)
    mkfifo "$workdir/IN.TXT"
    exec 3<> "$workdir/IN.TXT"
    text "IN.TXT"; keys Enter
    if [ "$name" = inetfeed ]; then
      printf 'Date: now\r\nSubject: one\r\nbody\r\n' >&3
    else
      message ALICE BOB 1_A title >&3
    fi
    wait_for_text '^Verwerking van record : ' "the record counter" ;;
  failure_wait)
    text "NOFILE.TXT"; keys Enter
    wait_for_text '^Hit any key to return to system$' "the failure stop's wait" ;;
  *) echo "no such moment: $moment"; exit 2 ;;
esac
tool_pid=$(find_tool)
[ -n "$tool_pid" ] || fail "no tool process in $workdir"

tm kill-window -t "$pane_target"
deadline=$((SECONDS + kDeadline))
while kill -0 "$tool_pid" 2>/dev/null; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "FAIL: the tool is still running $kDeadline s after its terminal closed:"
    ps -o pid,stat,wchan:20,args -p "$tool_pid" || true
    kill -KILL "$tool_pid"
    exit 1
  fi
  sleep 0.05
done
echo PASS
