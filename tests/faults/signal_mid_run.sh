# SIGTERM or SIGHUP while a tool converts on a terminal: the import file stays as it was, every
# line written so far is kept in a file beside it, the tool dies by the signal and the terminal
# is given back as it was. The input is a pipe that this script feeds, so the signal comes while
# the tool waits for more of its input, after the records shown.
#   signal_mid_run.sh TOOL_BINARY TERM|HUP
source "$(cd -- "${BASH_SOURCE[0]%/*}" 2>/dev/null && pwd || pwd)/../tty/lib.sh" || exit 1
tool=$1 signal=$2
extra=()
name=$(basename "$tool")

case $signal in
  TERM) said=Terminated status=143 ;;
  HUP) said=Hangup status=129 ;;
  *) echo "no such signal: $signal"; exit 2 ;;
esac

import_file=mail.in
case $name in
  mirfeed1)
    import_file=OUT.IMP
    printf '#CB-CALL\r\nNL14AB\r\n#OUTPUT\r\nOUT.IMP\r\n#ROUTE\r\nMIRNET\r\n#TEXTHEADER\r\n' \
      > "$workdir/MIRFEED.CFG"
    counted=3 ;;
  inetfeed)
    # The import file lands in C:\MAIL: the drive C: is a folder of the run's own.
    mkdir -p "$workdir/drive_c/MAIL"
    extra=(--drive-c "$workdir/drive_c")
    import_file=drive_c/MAIL/mail.in
    # The counter goes up at every Date line but the first.
    counted=2 ;;
  *) counted=3 ;;
esac

mail() {
  if [ "$name" = inetfeed ]; then
    printf 'Date: %s\r\nMessage-ID: <%s@example.nl>\r\nFrom: ALICE@example.nl\r\nTo: BOB@PI8ABC\r\nSubject: title\r\n\r\nbody\r\n' "$1" "$1"
  else
    message ALICE BOB "$1"_A title
  fi
}

start_shell
mkfifo "$workdir/IN.TXT"
exec 3<> "$workdir/IN.TXT"
text "$tool${extra[*]:+ ${extra[*]}}"; keys Enter
wait_for_text 'Input filenaam:$' "the prompt"
text "IN.TXT"; keys Enter
for n in 1 2 3; do mail "$n" >&3; done
wait_for_row 1 "Verwerking van record :  $counted"

# The tool is the process of that binary that runs in this scenario's folder.
tool_pid=
for pid in $(ps -eo pid=,args= | awk -v t="$tool" '$2 == t { print $1 }'); do
  [ "$(readlink "/proc/$pid/cwd")" = "$workdir" ] && tool_pid=$pid
done
[ -n "$tool_pid" ] || fail "no tool process in $workdir"
kill -"$signal" "$tool_pid"
wait_for_text "^$said\$" "the shell's word for the signal"
wait_for_text '^shell\$$' "the shell prompt after the tool"
exec 3>&-
run_in_shell 'echo status: $?'
wait_for_text "^status: $status\$" "death by SIG$signal"
# No import file stood, and none stands now; every line written before the signal is kept
# beside it: three send lines, whole lines.
[ ! -e "$workdir/$import_file" ] || fail "the signal left an import file"
import_folder=$(dirname "$workdir/$import_file")
kept=$(ls -A "$import_folder" | grep "^\.$(basename "$import_file")\..*\.kept\$") ||
  fail "no file keeps the lines written"
kept=$import_folder/$kept
[ "$(grep -c '^SB ' "$kept")" = 3 ] || fail "the kept file lacks lines written"
[ "$(tail -c 2 "$kept" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "the kept file ends inside a line"
expect_terminal_given_back
echo PASS
