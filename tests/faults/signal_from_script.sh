#!/usr/bin/env bash
# SIGTERM while ORIFEED1 converts from a script, no terminal anywhere: every line written so far
# reaches mail.in before the signal ends the tool. Under nohup (SIGHUP ignored) a hangup does
# nothing. Argument: the orifeed1 binary.
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkfifo IN.TXT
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

exec 3<> IN.TXT
printf 'IN.TXT\r' > keys
# The subshell becomes the tool, so the signals go to the tool itself.
(trap '' HUP; exec "$tool" < keys > screen.txt) &
pid=$!
for n in 1 2 3; do printf 'From: A\r\nTo  : B@C\r\nFrom: A@H\r\nbody %s\r\n/EX\r\n' "$n" >&3; done
wait_for_count 3
# An ignored hangup is dropped when it is sent; one that counted would end the tool in its wait
# for input, before it could read and count a fourth message.
kill -HUP "$pid"
printf 'From: A\r\nTo  : B@C\r\nFrom: A@H\r\nbody 4\r\n/EX\r\n' >&3
wait_for_count 4
kill -0 "$pid" 2>/dev/null || fail "a hangup under nohup ended the tool"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
exec 3>&-
[ "$status" = 143 ] || fail "exit status $status, not 143 (SIGTERM)"
[ "$(grep -c '^SB ' mail.in)" = 4 ] || fail "mail.in lacks the lines written before the signal"
[ "$(tail -c 5 mail.in | od -An -c | tr -d ' ')" = '/EX\r\n' ] || fail "mail.in ends inside a line"
echo PASS
