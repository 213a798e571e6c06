#!/usr/bin/env bash
# shellcheck disable=SC2016  # ${sender}, ${recipient} and $1 are for Postfix to fill in
# Internet mail from a real mail server: a private Postfix (Debian's) on the loopback of the
# stage's own network namespace hands the gateway's mail domain to mailfeed-run FEED --sender
# --recipient through a pipe service, with the transport lines of doc/internet-mail.md, and the
# real mail box daemon takes the import file. Mail goes in by SMTP: for calls, % routes, a
# bulletin from a listed sender and from an unlisted one, an unknown recipient, several at
# once, one while the mail box holds its lock, and a listed sender with a forged
# Authentication-Results: field. Afterwards the mail box holds every accepted mail exactly
# once, as sent by the call its sender may use (else the gateway's), the refused ones came back
# as bounces with their reason, and the deferred one was delivered once the lock went. About
# one to two minutes: the mail box reads its import file once a minute.
# Says "skipped: ..." and ends with 0 where Postfix or the mail box cannot run here.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

skip() { echo "skipped: $*"; exit 0; }
fail() { echo "FAIL: $*"; [ -n "${POSTFIX_DIR:-}" ] && tail -n 30 "$POSTFIX_DIR/maillog"; exit 1; }

. tests/mta/postfix.sh
. tests/mailbox/daemon.sh
if [ -z "${POSTFIX_NAMESPACE:-}" ]; then
  if ! why=$(postfix_usable) || ! why2=$(mailbox_usable); then
    [ "$(id -u)" = 0 ] || skip "${why:-$why2}"
    DEBIAN_FRONTEND=noninteractive bash scripts/install-deps.sh postfix fbb util-linux iproute2 perl python3
    why=$(postfix_usable) || skip "$why"
    why=$(mailbox_usable) || skip "$why"
  fi
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target mailfeed-run inetfeed mailfeed-deliver mailfeed-check >/dev/null
  postfix_enter bash "$0" "$@"
fi

build=$repo/build/debug
work=$(mktemp -d /tmp/postfix_stage.XXXXXX)
chmod 755 "$work"
cleanup() { postfix_stop; mailbox_stop; [ -n "${POSTFIX_STAGE_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The mail box, its import folder the feed user's to write in.
mailbox_setup "$work/mailbox" mail.in
mailbox_start
import=$MAILBOX_IMPORT
lock=${import%.in}.lck
chown nobody "$(dirname "$import")"

# The feed, as /etc/mailfeed/inet.conf and its senders file would be at a site.
mkdir -p "$work/bin" "$work/conf" "$work/state"
chown nobody "$work/state"
for tool in inetfeed/inetfeed mailfeed_deliver/mailfeed-deliver mailfeed_check/mailfeed-check; do
  ln -s "$build/$tool" "$work/bin/"
done
printf '# who may speak as a call\npa3xyz@local.test PA3XYZ\nclub@local.test PI4CLB\n' > "$work/conf/senders"
cat > "$work/conf/inet.conf" <<CONF
TOOL=inetfeed
IMPORT=$import
FIT=yes
CALL=PI8GW
DOMAIN=gw.example.nl
SENDERS=$work/conf/senders
BULLETINS=ALL,NEWS
WAIT=2
AUTHSERV_ID=mx.gw.example.nl
CONF

postfix_setup "$work/postfix" gw.example.nl nobody \
  /usr/bin/env CONFIGURATION_DIRECTORY="$work/conf" STATE_DIRECTORY="$work/state" \
  MAILFEED_RUN_BIN="$work/bin" "$build/mailfeed_run/mailfeed-run" inet \
  --sender '${sender}' --recipient '${recipient}'
# Without DNS, the site's SPF check is an access table: pa3xyz@local.test passes, and the
# server writes its Authentication-Results: field for it. Fields of that name that come with
# a mail are dropped first; the site's own is written under another name and renamed behind
# that rule, so that the rule does not drop it too.
printf 'pa3xyz@local.test PREPEND X-Site-Authentication: mx.gw.example.nl; spf=pass smtp.mailfrom=pa3xyz@local.test\n' \
  > "$POSTFIX_DIR/conf/site_spf"
printf '%s\n' '/^Authentication-Results:[[:space:]]*mx\.gw\.example\.nl([[:space:];]|$)/ IGNORE' \
  '/^X-Site-Authentication:(.*)$/ REPLACE Authentication-Results:$1' > "$POSTFIX_DIR/conf/header_checks"
postfix_set "smtpd_data_restrictions = check_sender_access texthash:$POSTFIX_DIR/conf/site_spf" \
  "header_checks = regexp:$POSTFIX_DIR/conf/header_checks"
postfix_start || fail "postfix did not start"

# One mail: FROM (envelope and From:), TITLE, RECIPIENTS.
send() {
  local from=$1 title=$2
  shift 2
  local to
  to=$(IFS=,; echo "$*")
  printf 'From: <%s>\r\nTo: %s\r\nSubject: %s\r\nMessage-ID: <%s@local.test>\r\n\r\nText of %s.\r\n' \
    "$from" "$to" "$title" "$title" "$title" | postfix_send "$from" "$@" ||
    fail "the server did not accept $title"
}

started=$(date +%s)
send x1@local.test Call1 pa0abc@gw.example.nl
send pa3xyz@local.test Route2 'pe1abc%pi8hgl.#nbo.nld.eu@gw.example.nl'
send pa3xyz@local.test Bulletin3 'all%nld@gw.example.nl'
send pa0abc@local.test Spoofed4 'news@gw.example.nl'
send x5@local.test Unknown5 admin@gw.example.nl
# A listed sender that the site did not authenticate, with a field that claims the site did
# (Postfix drops it) and one of another host (which counts for nothing).
printf 'Authentication-Results: mx.gw.example.nl; spf=pass smtp.mailfrom=club@local.test\r\nAuthentication-Results: mx.elsewhere.example; dkim=pass header.d=local.test\r\nFrom: <club@local.test>\r\nTo: all@gw.example.nl\r\nSubject: Forged9\r\nMessage-ID: <Forged9@local.test>\r\n\r\nText.\r\n' |
  postfix_send club@local.test all@gw.example.nl || fail "the server did not accept Forged9"
# Several at once, and one mail for three recipients (three calls of the pipe).
pids=()
for n in 1 2 3 4 5 6; do
  send x6@local.test "Many6n$n" "pd${n}xyz@gw.example.nl" & pids+=($!)
done
send pa3xyz@local.test Three7 pe1aaa@gw.example.nl 'pe1bbb%pi8hgl@gw.example.nl' news@gw.example.nl &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || fail "a mail sent at once was not accepted"; done
postfix_queue_empty 60 || fail "the queue did not empty: $(postqueue -c "$POSTFIX_DIR/conf" -p)"

# The mail box's lock held (away from its pass at the start of each minute): deferred, and
# delivered once the lock is gone.
while [ $(( $(date +%s) % 60 )) -lt 5 ] || [ $(( $(date +%s) % 60 )) -gt 35 ]; do sleep 0.5; done
: > "$lock"
send x8@local.test Locked8 pe1lck@gw.example.nl
postfix_wait_log 'to=<pe1lck@gw.example.nl>.*status=deferred' 30 || fail "the mail was not deferred"
rm -f "$lock"
postfix_flush
postfix_wait_log 'to=<pe1lck@gw.example.nl>.*status=sent' 30 || fail "the deferred mail was not delivered"
postfix_queue_empty 60 || fail "the queue did not empty after the lock"

# The bounces, with the reason the feed gave.
postfix_wait_log 'to=<x5@local.test>.*status=sent' 30 || fail "no bounce reached x5"
postfix_wait_log 'to=<pa0abc@local.test>.*status=sent' 30 || fail "no bounce reached pa0abc"
{ grep -q "5.1.1" "$POSTFIX_MBOX" && grep -q "the addressee 'ADMIN' is no call" "$POSTFIX_MBOX"; } ||
  fail "the unknown recipient's bounce lacks its reason: $(grep -i 'admin' "$POSTFIX_MBOX" | head -n 5)"
{ grep -q "5.7.0" "$POSTFIX_MBOX" && grep -q "only a listed sender may send a bulletin" "$POSTFIX_MBOX"; } ||
  fail "the unlisted bulletin's bounce lacks its reason"
postfix_wait_log 'to=<club@local.test>.*status=sent' 30 || fail "no bounce reached club"
grep -q "'club@local.test' is none" "$POSTFIX_MBOX" || fail "the forged field was taken for the site's"
[ "$(grep -c '^From MAILER-DAEMON' "$POSTFIX_MBOX")" = 3 ] ||
  fail "bounces: $(grep -c '^From MAILER-DAEMON' "$POSTFIX_MBOX"), want 3"

# The mail box's next pass takes what is left.
deadline=$(( $(date +%s) + 150 ))
while [ -e "$import" ] || [ -e "$lock" ]; do
  kill -0 "$MAILBOX_PID" 2>/dev/null || fail "the mail box ended: $(tail -n 20 "$work/mailbox/run.log")"
  [ "$(date +%s)" -lt "$deadline" ] || fail "the mail box did not take its import file"
  sleep 0.5
done
sleep 1
mailbox_stop
# Each message as the mail box stores it: title, kind, sender, addressee and route.
mailbox_fields title kind sender to route | tr '\t' ' ' | sed 's/ *$//' | sort > "$work/held"
sort > "$work/want" <<HELD
Bulletin3 B PA3XYZ ALL NLD
Call1 P PI8GW PA0ABC
Locked8 P PI8GW PE1LCK
Many6n1 P PI8GW PD1XYZ
Many6n2 P PI8GW PD2XYZ
Many6n3 P PI8GW PD3XYZ
Many6n4 P PI8GW PD4XYZ
Many6n5 P PI8GW PD5XYZ
Many6n6 P PI8GW PD6XYZ
Route2 P PA3XYZ PE1ABC PI8HGL.#NBO.NLD.EU
Three7 B PA3XYZ NEWS
Three7 P PA3XYZ PE1AAA
Three7 P PA3XYZ PE1BBB PI8HGL
HELD
diff "$work/want" "$work/held" > "$work/diff" ||
  fail "the mail box does not hold every accepted mail exactly once, from the call it may use (< wanted, > held): $(cat "$work/diff")"
echo "(took $(( $(date +%s) - started ))s; the mail box holds $(wc -l < "$work/held") messages; log:"
sed 's/^/  /' "$work/state/log/mail.log"
echo ")"
echo "Internet mail through a real Postfix: every accepted mail held once, refusals bounced with their reason"
