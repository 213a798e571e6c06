#!/usr/bin/env bash
# mailfeed-run FEED --sender --recipient run whole, as a mail server's pipe runs it: the real
# inetfeed and mailfeed-deliver into an import file in a temporary folder, the exit statuses
# the server acts on, the reason on standard error, every mail held once, many at once, and
# the mail box's lock held.
#   mta_command_test.sh MAILFEED_RUN INETFEED MAILFEED_DELIVER MAILFEED_CHECK
set -u
run=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
t=$(mktemp -d /tmp/mta_command.XXXXXX) || exit 1
trap 'rm -rf "$t"' EXIT
chmod 755 "$t"
mkdir -p "$t/bin" "$t/conf" "$t/state" "$t/box"
ln -s "$2" "$t/bin/inetfeed"
ln -s "$3" "$t/bin/mailfeed-deliver"
ln -s "$4" "$t/bin/mailfeed-check"
printf 'pa3xyz@example.nl PA3XYZ\n' > "$t/conf/senders"
cat > "$t/conf/gw.conf" <<CONF
TOOL=inetfeed
IMPORT=$t/box/mail.in
FIT=yes
CALL=PI8GW
DOMAIN=gw.example.nl
SENDERS=$t/conf/senders
BULLETINS=ALL,NEWS
WAIT=1
CONF
# The run refuses root: as root, the feed's user is nobody.
as_feed=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$t/state" "$t/box"
  as_feed=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
deliver() {  # MAILFILE ARGS...: one mail handed over; sets status, err
  local mail=$1
  shift
  "${as_feed[@]}" env CONFIGURATION_DIRECTORY="$t/conf" STATE_DIRECTORY="$t/state" \
    MAILFEED_RUN_BIN="$t/bin" "$run" gw "$@" < "$mail" > "$t/out" 2> "$t/err"
  status=$?
  err=$(cat "$t/err")
}
mail() {  # FROM ID: a mail from FROM with Message-ID ID
  printf 'From: <%s>\nTo: someone@gw.example.nl\nMessage-ID: <%s@example.nl>\nSubject: %s\n\ntext\n' \
    "$1" "$2" "$2" > "$t/$2.eml"
}
held() { tr -d '\r' < "$t/box/mail.in" 2> /dev/null | grep -c "^$1 " ; }

while IFS='|' read -r from id recipients want_status want; do
  mail "$from" "$id"
  args=(--sender "$from")
  for r in $recipients; do args+=(--recipient "$r"); done
  deliver "$t/$id.eml" "${args[@]}"
  [ "$status" = "$want_status" ] || fail "$id: status $status, want $want_status: $err"
  if [ "$want_status" = 0 ]; then
    IFS=';' read -ra lines <<< "$want"
    for line in "${lines[@]}"; do
      [ "$(held "$line")" = 1 ] || fail "$id: '$line' held $(held "$line") times"
    done
  else
    case $err in *"$want"*) ;; *) fail "$id: standard error: $err" ;; esac
    grep -q "$id" "$t/box/mail.in" 2> /dev/null && fail "$id: a refused mail reached the import file"
  fi
done <<'CASES'
pa3xyz@example.nl|call|pa0abc@gw.example.nl|0|SP PA0ABC <PA3XYZ
pa0abc@anywhere.nl|unlisted|pe1abc%pi8hgl.#nbo.nld.eu@gw.example.nl|0|SP PE1ABC@PI8HGL.#NBO.NLD.EU <PI8GW
pa3xyz@example.nl|bulletin|all%nld@gw.example.nl pd0x@gw.example.nl|0|SB ALL@NLD <PA3XYZ;SP PD0X <PA3XYZ
pa0abc@anywhere.nl|spoofed|all@gw.example.nl|77|only a listed sender may send a bulletin
pa3xyz@example.nl|unknown|pa0abc@gw.example.nl admin@gw.example.nl|67|mailfeed-run gw: the addressee 'ADMIN' is no call
pa3xyz@example.nl|elsewhere|pa0abc@other.example|67|in no mail domain
CASES

# No mail at all: 65.
: > "$t/empty.eml"
deliver "$t/empty.eml" --sender x@y --recipient pa0abc@gw.example.nl
[ "$status" = 65 ] || fail "no mail: status $status: $err"

# The same mail handed over again (its first end not heard by the server): 0, held once.
deliver "$t/call.eml" --sender pa3xyz@example.nl --recipient pa0abc@gw.example.nl
[ "$status" = 0 ] && [ "$(held 'SP PA0ABC <PA3XYZ')" = 1 ] ||
  fail "again: status $status, held $(held 'SP PA0ABC <PA3XYZ'): $err"

# The mail box's lock held past WAIT: 75, nothing delivered; delivered once it goes.
: > "$t/box/mail.lck"
mail pa3xyz@example.nl locked
deliver "$t/locked.eml" --sender pa3xyz@example.nl --recipient pe1lck@gw.example.nl
[ "$status" = 75 ] && [ "$(held 'SP PE1LCK')" = 0 ] || fail "locked: status $status: $err"
rm -f "$t/box/mail.lck"
deliver "$t/locked.eml" --sender pa3xyz@example.nl --recipient pe1lck@gw.example.nl
[ "$status" = 0 ] && [ "$(held 'SP PE1LCK')" = 1 ] || fail "lock gone: status $status: $err"

# Eight at once, as a server's pipes run: every one delivered, each once, none put off.
pids=()
for n in 1 2 3 4 5 6 7 8; do
  mail pa3xyz@example.nl "many$n"
  ( "${as_feed[@]}" env CONFIGURATION_DIRECTORY="$t/conf" STATE_DIRECTORY="$t/state" \
      MAILFEED_RUN_BIN="$t/bin" "$run" gw --sender pa3xyz@example.nl \
      --recipient "pe${n}x@gw.example.nl" < "$t/many$n.eml" > /dev/null 2> "$t/many$n.err"
    echo $? > "$t/many$n.status" ) &
  pids+=($!)
done
wait "${pids[@]}"
for n in 1 2 3 4 5 6 7 8; do
  [ "$(cat "$t/many$n.status")" = 0 ] || fail "many $n: status $(cat "$t/many$n.status"): $(cat "$t/many$n.err")"
  [ "$(held "SP PE${n}X")" = 1 ] || fail "many $n: held $(held "SP PE${n}X") times"
done

# Every mail one line in the feed's mail log; none left in the run folders.
[ "$(wc -l < "$t/state/log/mail.log")" = 18 ] || fail "mail log: $(cat "$t/state/log/mail.log")"
[ -z "$(ls "$t/state/mail")" ] || fail "run folders left: $(ls "$t/state/mail")"

# The settings of a feed that is no Internet feed: put off with the reason, as the admin fixes it.
sed -i '/^DOMAIN=/d; /^SENDERS=/d; /^BULLETINS=/d' "$t/conf/gw.conf"
deliver "$t/call.eml" --sender pa3xyz@example.nl --recipient pa0abc@gw.example.nl
[ "$status" = 75 ] && case $err in *"DOMAIN="*) true ;; *) false ;; esac ||
  fail "no DOMAIN: status $status: $err"
deliver "$t/call.eml" --sender pa3xyz@example.nl
[ "$status" = 2 ] || fail "--sender alone: status $status: $err"
# A setting the site must fix (here one the reader refuses) puts the mail off, not bounce it.
echo 'WAIT=5' >> "$t/conf/gw.conf"
deliver "$t/call.eml" --sender pa3xyz@example.nl --recipient pa0abc@gw.example.nl
[ "$status" = 75 ] && case $err in *"give it once"*) true ;; *) false ;; esac ||
  fail "a refused setting: status $status: $err"
exit $failed
