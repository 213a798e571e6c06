#!/usr/bin/env bash
# SIGTERM, SIGHUP or SIGINT while ORIFEED1 converts from a script, no terminal anywhere: the
# import file stays as it was, every line written so far is kept in a file beside it that
# standard error names, and the tool ends by the signal. Under nohup (SIGHUP ignored) a hangup
# does nothing. A tool that waits on a named pipe no program writes, ended by timeout, leaves no
# import file behind. Argument: the orifeed1 binary.
set -eu
tool=$(realpath "$1")
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cd "$work"
pid=
fail() {
  echo "FAIL: $*"
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}

# Waits until the tool has shown the count, so the lines of those messages were written.
wait_for_count() {
  local deadline=$((SECONDS + 30))
  until grep -q "^ $1 " screen.txt 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "the tool ended before the counter showed $1"
    [ "$SECONDS" -lt "$deadline" ] || fail "the counter never showed $1"
    sleep 0.05
  done
}

message() { printf 'From: A\r\nTo  : B@C\r\nFrom: A@H\r\nbody %s\r\n/EX\r\n' "$1"; }

# signal, exit status, what stood as mail.in before the run ("" for nothing)
while read -r signal status before; do
  rm -rf run && mkdir run && cd run
  [ "$before" = - ] || printf '%s\r\n' "$before" > mail.in
  mkfifo IN.TXT
  exec 3<> IN.TXT
  printf 'IN.TXT\r' > keys
  # The subshell becomes the tool, so the signals go to the tool itself. SIGINT is ignored by
  # a background job of a script; the tool is given it back. The SIGTERM run runs under nohup.
  nohup=-; [ "$signal" = TERM ] && nohup=''
  (trap "$nohup" HUP; trap - INT; exec "$tool" < keys > screen.txt 2> errors.txt) &
  pid=$!
  for n in 1 2 3; do message "$n" >&3; done
  wait_for_count 3
  if [ "$signal" = TERM ]; then
    # An ignored hangup is dropped when it is sent; one that counted would end the tool in its
    # wait for input, before it could read and count a fourth message.
    kill -HUP "$pid"
    message 4 >&3
    wait_for_count 4
    kill -0 "$pid" 2>/dev/null || fail "a hangup under nohup ended the tool"
  fi
  kill -"$signal" "$pid"
  got=0
  wait "$pid" || got=$?
  pid=
  exec 3>&-
  [ "$got" = "$status" ] || fail "SIG$signal: exit status $got, not $status"
  if [ "$before" = - ]; then
    [ ! -e mail.in ] || fail "SIG$signal: a mail.in where none stood"
  else
    [ "$(cat mail.in)" = "$before"$'\r' ] || fail "SIG$signal: mail.in is not as it was"
  fi
  kept=$(ls -A | grep '^\.mail\.in\..*\.kept$') || fail "SIG$signal: no file keeps the lines written"
  grep -qF "SIG$signal; $work/run/mail.in is as it was, the lines written are kept in $work/run/$kept" errors.txt ||
    fail "SIG$signal: standard error does not name $kept: $(cat errors.txt)"
  want=3; [ "$signal" = TERM ] && want=4
  [ "$(grep -c '^SB ' "$kept")" = "$want" ] || fail "SIG$signal: $kept lacks the lines written"
  [ "$(tail -c 5 "$kept" | od -An -c | tr -d ' ')" = '/EX\r\n' ] || fail "SIG$signal: $kept ends inside a line"
  cd ..
done <<'TABLE'
TERM 143 OLD
HUP 129 -
INT 130 OLD
TABLE

# A named pipe that no program opens: the tool waits for a writer until timeout ends it.
for before in - OLD; do
  rm -rf run && mkdir run && cd run
  [ "$before" = - ] || printf '%s\r\n' "$before" > mail.in
  mkfifo IN.TXT
  got=0
  timeout 1 "$tool" IN.TXT < /dev/null > screen.txt 2> errors.txt || got=$?
  [ "$got" = 124 ] || fail "a wait for a writer ended with $got, not by timeout"
  if [ "$before" = - ]; then
    [ ! -e mail.in ] || fail "timeout left a mail.in where none stood"
  else
    [ "$(cat mail.in)" = "$before"$'\r' ] || fail "timeout changed mail.in"
  fi
  [ -z "$(ls -A | grep '^\.mail\.in')" ] || fail "timeout left $(ls -A | grep '^\.mail\.in')"
  cd ..
done
echo PASS
