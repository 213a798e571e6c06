#!/usr/bin/env bash
# Replies to the Internet, end to end: the real mail box daemon writes every message routed @INET
# into its forward file, an outbound feed (mailfeed-run FEED, as the feed's user) hands each one
# to a real Postfix, which delivers it into a local mbox that the stage reads; a reply sent by
# SMTP to a mail's From: address comes back through the inbound feed into the mail box. Messages carry
# their address in the title or in a first text line "To: ...", one has none (its sender gets a
# note back, which the mail box must hold). The mail system is first not there (its sendmail
# missing), then stopped (its sendmail only queues) while runs are killed (SIGKILL) at random
# moments before a last whole run: every mail must arrive once Postfix runs, a second copy only
# with the Message-ID of the first and at most one per kill.
# The mail box, Postfix and the runs live in a mount and network namespace of the stage's own
# (loopback only); the mail box's passes come at the start of a minute of the clock, so the
# stage takes about four minutes. Says "skipped: ..." and ends with 0 where it cannot run here.
#   OUTBOUND_KILLS (default 8), OUTBOUND_SEED
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
kills=${OUTBOUND_KILLS:-8}

skip() { echo "skipped: $*"; exit 0; }
fail() { echo "FAIL: $*"; exit 1; }

. tests/mta/postfix.sh
. tests/mailbox/daemon.sh
if [ -z "${POSTFIX_NAMESPACE:-}" ]; then
  [ "$(id -u)" = 0 ] || skip "the stage mounts a copy of /etc/postfix and runs the feed as another user: root only"
  if ! postfix_usable >/dev/null || ! mailbox_usable >/dev/null; then
    bash scripts/install-deps.sh fbb util-linux iproute2 perl postfix python3
    why=$(postfix_usable) || skip "$why"
    why=$(mailbox_usable) || skip "$why"
  fi
  command -v setpriv >/dev/null || skip "setpriv (util-linux) is not installed"
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target mailfeed-run mailfeed-deliver inetfeed mailfeed-check >/dev/null
  postfix_enter bash "$0" "$@"
fi

RANDOM=${OUTBOUND_SEED:-$$}

# The forward file's path in lower case: with capitals in it the mail box writes no forward file.
work=${TMPDIR:-/tmp}/outbound.$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
mkdir -m 700 "$work"
chmod 755 "$work"
cleanup() {
  mailbox_stop
  postfix_stop
  if [ -n "${OUTBOUND_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mailbox_setup "$work/mailbox" mail.in
data=$work/mailbox/data
forward=$data/inet.fwd
# The partner INET, its messages appended to the forward file by the file-forward port.
{ echo "# partners"; echo "01 INET"; for n in $(seq 2 80); do printf '%02d \n' "$n"; done; } > "$work/mailbox/conf/bbs.sys"
printf '#\nA INET\nP @\nC %s\nB INET\n-------\n' "$forward" > "$work/mailbox/conf/forward.sys"

# The feeds run as their own user (here nobody), who may write in the mail box's folders.
chown nobody "$data" "$data/mail"
mkdir -p "$work/conf" "$work/state" "$work/state-in" "$work/bin"
chown nobody "$work/state" "$work/state-in"
for tool in inetfeed/inetfeed mailfeed_deliver/mailfeed-deliver mailfeed_check/mailfeed-check; do
  ln -s "$repo/build/debug/$tool" "$work/bin/"
done
# The way back: Postfix hands mail for the gateway's domain to the inbound feed; mail for the
# Internet's domains lands in its mbox files, and the feed's user hands it mail by its sendmail.
cat > "$work/conf/inet-in.conf" <<CONF
TOOL=inetfeed
IMPORT=$MAILBOX_IMPORT
FIT=yes
DOMAIN=gate.example.nl
WAIT=20
CONF
# shellcheck disable=SC2016  # pipe(8) fills in ${sender} and ${recipient}
postfix_setup "$work/postfix" gate.example.nl nobody /usr/bin/env CONFIGURATION_DIRECTORY="$work/conf" \
  STATE_DIRECTORY="$work/state-in" MAILFEED_RUN_BIN="$work/bin" \
  "$repo/build/debug/mailfeed_run/mailfeed-run" inet-in --sender '${sender}' --recipient '${recipient}'
postfix_local example.org example.net
postfix_open || fail "the feed's user cannot be let in to Postfix"
# Postfix is started once the mail has been handed over: until then it lies in its queue.
cat > "$work/conf/inet-out.conf" <<CONF
FORWARD=$forward
DOMAIN=gate.example.nl
IMPORT=$MAILBOX_IMPORT
WAIT=20
CONF
feed_command=(env MAIL_CONFIG="$POSTFIX_DIR/conf" CONFIGURATION_DIRECTORY="$work/conf"
              STATE_DIRECTORY="$work/state" MAILFEED_RUN_BIN="$work/bin"
              setpriv --reuid=nobody --regid=nogroup --clear-groups
              "$repo/build/debug/mailfeed_run/mailfeed-run" inet-out)

# The messages, in the mail box's import form: code page 437 text (0x82 is e acute).
msg() {  # BID FROM TITLE FIRST-LINE
  printf 'SP X0DEST @ INET < %s $%s\r\n%s\r\n%s\r\nline two \x82\r\n/EX\r\n' "$2" "$1" "$3" "$4"
}
{
  msg OUT01 X0ABC user1@example.org "Hello from the radio"
  msg OUT02 X0ABC "A question" "To: user2@example.net"
  msg OUT03 X0DEF "no address here" "just text"
  for n in 04 05 06 07 08 09; do
    if [ $((10#$n % 2)) = 0 ]; then msg "OUT$n" X0GHI "user$n@example.org" "text $n"
    else msg "OUT$n" X0GHI "Subject $n" "To: user$n@example.net"; fi
  done
} > "$MAILBOX_IMPORT"
wanted="OUT01 OUT02 OUT04 OUT05 OUT06 OUT07 OUT08 OUT09"

mailbox_start
# The mail box imports at its next pass and forwards at the one after.
for _ in $(seq 1 200); do
  [ -f "$forward" ] && [ "$(grep -c $'^/EX\r$' "$forward" || true)" -ge 9 ] && break
  sleep 1
done
forwarded() { if [ -f "$forward" ]; then grep -c $'^/EX\r$' "$forward" || true; else echo 0; fi; }
[ "$(forwarded)" -ge 9 ] ||
  fail "the mail box wrote $(forwarded) of 9 messages into $forward; it holds: $(mailbox_held | tr '\t\n' ' ;'); its log: $(tail -n 5 "$work/mailbox/run.log")"
echo "the mail box wrote $(wc -c < "$forward") bytes into its forward file"

# 1. The mail system is not there (its sendmail missing, as with an MTA not installed yet).
conf=$work/conf/inet-out.conf
cp "$conf" "$conf.whole"
echo "SENDMAIL=$work/no-mta/sendmail" >> "$conf"
set +e
line=$("${feed_command[@]}" 2>&1)
status=$?
set -e
echo "mail system not there: $line (status $status)"
[ "$status" = 1 ] || fail "a run that kept messages ended with $status"
case $line in *"0 mails handed over, 1 note sent back, 8 messages kept (the mail system is not there"*) ;;
  *) fail "run with the mail system not there: $line" ;; esac

# 2. Postfix stopped (its sendmail queues the mail for later), runs killed at random moments,
# then a whole run; then Postfix started.
cp "$conf.whole" "$conf"
for _ in $(seq 1 "$kills"); do
  "${feed_command[@]}" >/dev/null 2>&1 &
  pid=$!
  # A whole run takes a few tens of milliseconds here: the kills fall inside one.
  sleep "0.0$(printf '%02d' $((RANDOM % 100)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
line=$("${feed_command[@]}" 2>&1) || fail "the last run: $line"
echo "after $kills killed runs, Postfix stopped: $line"
echo "hand-overs begun: $(grep -c '^handing ' "$work/state/outbound.record"), taken: $(grep -c '^sent ' "$work/state/outbound.record")"
[ -z "$(ls -A "$work/postfix/mail")" ] || fail "mail arrived with Postfix stopped"
postfix_start || fail "Postfix did not start: $(tail -n 5 "$work/postfix/maillog")"
postfix_queue_empty 60 || fail "Postfix did not deliver everything: $(tail -n 5 "$work/postfix/maillog")"

# Every mail once, a second copy only under the same Message-ID and at most one per kill.
ids=$(cat "$(postfix_mbox example.org)" "$(postfix_mbox example.net)" | grep '^Message-ID: ' | sort)
doubles=$(( $(echo "$ids" | wc -l) - $(echo "$ids" | uniq | wc -l) ))
for bid in $wanted; do
  echo "$ids" | grep -qx "Message-ID: <$bid@gate.example.nl>" || fail "no mail $bid; got: $ids"
done
[ "$(echo "$ids" | uniq | wc -l)" = 8 ] || fail "Message-IDs: $ids"
[ "$doubles" -le "$kills" ] || fail "$doubles second copies after $kills kills"
echo "8 mails arrived, $doubles second copies (of mails whose hand-over a kill cut short)"

# The headers and text of the first two.
# One mail of an mbox, by its Message-ID.
mail_of() { perl -0777 -ne 'for (split /^(?=From )/m) { print if /^Message-ID: <\Q'"$1"'\E@/m }' "$2"; }
first=$(mail_of OUT01 "$(postfix_mbox example.org)")
for want in "From: X0ABC <x0abc%x0bbs@gate.example.nl>" "To: user1@example.org" "Subject: (no subject)" \
            "Content-Type: text/plain; charset=utf-8" "Content-Transfer-Encoding: quoted-printable" \
            "Hello from the radio" "line two =C3=A9"; do
  grep -qxF "$want" <<< "$first" || fail "mail OUT01 lacks \"$want\": $first"
done
grep -q '^Date: [A-Z][a-z][a-z], [0-3][0-9] [A-Z][a-z][a-z] 20[0-9][0-9] [0-2][0-9]:[0-5][0-9]:00 +0000$' <<< "$first" || fail "mail OUT01's Date: $first"
grep -q '^X-BBS-Route: R:[0-9]\{6\}/[0-9]\{4\}Z @:X0BBS.LOC.TEST' <<< "$first" || fail "mail OUT01's route: $first"
second=$(mail_of OUT02 "$(postfix_mbox example.net)")
for want in "To: user2@example.net" "Subject: A question" "line two =C3=A9"; do
  grep -qxF "$want" <<< "$second" || fail "mail OUT02 lacks \"$want\": $second"
done
! grep -q '^To: user2@example.net$' <<< "$(sed -n '/^$/,$p' <<< "$second")" || fail "the To: line stayed in the text of OUT02"
grep -q 'Return-Path: <x0abc%x0bbs@gate.example.nl>' "$(postfix_mbox example.org)" || fail "envelope sender"

# The reply, by SMTP to the From: address of OUT01: the inbound feed puts it in the import file
# for X0ABC at X0BBS, which the mail box, X0BBS itself, holds as a message of its own user.
python3 - <<'PY' || fail "the reply was not sent"
import smtplib
s = smtplib.SMTP("127.0.0.1", 25, timeout=20)
s.sendmail("user1@example.org", ["x0abc%x0bbs@gate.example.nl"],
           "From: user1@example.org\r\nTo: x0abc%x0bbs@gate.example.nl\r\nSubject: Re: hello\r\n"
           "Message-ID: <reply1@example.org>\r\n\r\nThanks for the radio mail.\r\n")
s.quit()
PY
postfix_queue_empty 60 || fail "Postfix did not hand the reply over: $(tail -n 5 "$work/postfix/maillog")"
# The messages held, with their addressee and route: ADDRESSEE@ROUTE, a tab, the title.
held_to() { mailbox_fields to route title | sed 's/\t/@/'; }

# The note back and the reply: the mail box holds them at its next pass.
for _ in $(seq 1 130); do
  mailbox_held | grep -q $'\tNot sent: no address here$' && break
  sleep 1
done
mailbox_held | grep -q $'\tNot sent: no address here$' || fail "the mail box holds no note back: $(mailbox_held)"
[ "$(mailbox_held | grep -c 'Not sent: no address here')" = 1 ] || fail "the note is held twice"
for _ in $(seq 1 70); do
  held_to | grep -qE $'^X0ABC@(X0BBS[^\t]*)?\tRe: hello$' && break
  sleep 1
done
held_to | grep -qE $'^X0ABC@(X0BBS[^\t]*)?\tRe: hello$' ||
  fail "the reply is not held for X0ABC @ X0BBS: $(held_to | tr '\t\n' ' ;'); $(tail -n 3 "$work/postfix/maillog")"
echo "the reply came back into the mail box: $(held_to | grep 'Re: hello')"
[ ! -e "$data/inet.lck" ] || fail "the forward file's lock stands"
left=$(find "$data" -maxdepth 1 \( -name 'inet.fwd.*' -o -name 'inet.lck' -o -name '.inet.lck.*' \) -printf '%f ')
[ -z "$left" ] || fail "left beside the forward file: $left"
echo "the note back is held by the mail box; nothing left beside the forward file"
echo "outbound stage: passed"
