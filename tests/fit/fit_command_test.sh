#!/usr/bin/env bash
# inetfeed --fit run whole on real files: the import file it hands over, standard input, the
# status and the standard error line of a skipped mail, refused options, a failure at start.
#   fit_command_test.sh INETFEED MAILFEED_CHECK CORPUS WORK
set -u
tool=$1 check=$2 corpus=$3 work=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }
rm -rf "$work" && mkdir -p "$work/drive_c/MAIL" && cd "$work" || exit 1

# The corpus: one mail without a header is skipped (status 4), named by its place.
"$tool" --fit "$corpus" > screen.out 2> err.out
status=$?
[ "$status" = 4 ] || fail "corpus: status $status"
[ "$(cat err.out)" = "inetfeed: $corpus line 869: mail 20 skipped: no header" ] ||
  fail "corpus: standard error is: $(cat err.out)"
"$check" --quiet drive_c/MAIL/mail.in > check.out
grep -q ': 52 imported, 0 changed, 5 dropped' check.out || fail "corpus: mailfeed-check says: $(tail -n 1 check.out)"
[ "$(grep -c ': dropped: the BID .* came before$' check.out)" = 5 ] || fail "corpus: other drops: $(cat check.out)"
cp drive_c/MAIL/mail.in first.in

# Standard input, with CR LF line ends: the same messages as the file.
sed 's/$/\r/' "$corpus" | "$tool" --fit - > /dev/null 2> err.out
status=$?
[ "$status" = 4 ] || fail "standard input: status $status"
grep -q '^inetfeed: - line 869: mail 20 skipped: no header$' err.out || fail "standard input: $(cat err.out)"
cmp -s first.in drive_c/MAIL/mail.in || fail "standard input: another import file"

# One mail as an MTA hands it over, the gateway's call as sender; every mail converted: 0.
printf 'From: Jan <jan.jansen@example.net>\nTo: pe1abc@example.org\nSubject: hi\n\ntext\n' |
  "$tool" --fit --call pi8gw - > /dev/null 2> err.out
status=$?
[ "$status" = 0 ] && [ ! -s err.out ] || fail "one mail: status $status, $(cat err.out)"
head -n 1 drive_c/MAIL/mail.in | grep -q '^SP PE1ABC@ZOPRAK <PI8GW \$[0-9A-Z]\{12\}'$'\r''$' ||
  fail "one mail: send line $(head -n 1 drive_c/MAIL/mail.in | od -c | head -n 2)"

# Refused options: status 2, nothing written.
cp first.in drive_c/MAIL/mail.in
for args in "--fit --call PI8GWXY -" "--fit --call=PA.3 -" "--call PI8GW x" "--fit --call"; do
  "$tool" $args < /dev/null > out.out 2> err.out
  status=$?
  [ "$status" = 2 ] || fail "$args: status $status"
  [ "$(sed -n 2p err.out)" = "Try 'inetfeed --help'." ] || fail "$args: standard error: $(cat err.out)"
  cmp -s first.in drive_c/MAIL/mail.in || fail "$args: the import file changed"
done

# A refused call with a control byte in it is shown with "?" in its place, never raw.
"$tool" --fit --call $'A\eB' - < /dev/null > out.out 2> err.out
[ "$(head -n 1 err.out | cut -c 1-19)" = "inetfeed: --call 'A" ] && grep -q "^inetfeed: --call 'A?B'" err.out ||
  fail "a control byte in --call: standard error: $(od -c err.out | head -n 3)"

# --help names the form.
"$tool" --help | grep -q -- '--fit' || fail "--help does not name --fit"

# One mail from a mail server, addressed as a gateway: the status the server acts on, the
# send lines made, the reason on standard error; a refused mail writes no message.
printf 'pa3xyz@example.nl PA3XYZ\n# the club\nclub@vereniging.nl PI4CLB\n' > senders
mail() {  # FROM: the From: and Return-Path: address; AUTH: an Authentication-Results field
  printf 'Return-Path: <%s>\nFrom: <%s>\nTo: x@y\nMessage-ID: <m1@example.nl>\n' "$1" "$1"
  [ -n "${2:-}" ] && printf 'Authentication-Results: %s\n' "$2"
  printf 'Subject: test\n\ntext\n'
}
gw="--fit --call pi8gw --domain gw.example.nl --senders senders --bulletins ALL,NEWS"
auth_ok="mx.gw.example.nl; dkim=pass header.d=example.nl"
auth_other="mx.evil.example; dkim=pass header.d=example.nl"
while IFS='|' read -r from auth args want_status want; do
  mail "$from" "$auth" > one.eml
  # shellcheck disable=SC2086
  "$tool" $gw $args one.eml > /dev/null 2> err.out
  status=$?
  got=$(tr -d '\r' < drive_c/MAIL/mail.in | grep '^S[BP] ' | sed 's/ \$[0-9A-Z]*$//' | paste -sd ';')
  [ "$status" = "$want_status" ] || fail "$args: status $status ($(cat err.out))"
  if [ "$want_status" = 0 ]; then
    [ "$got" = "$want" ] && [ ! -s err.out ] || fail "$args: send lines '$got', $(cat err.out)"
  else
    [ -z "$got" ] && grep -q "^inetfeed: one.eml.*$want" err.out ||
      fail "$args: send lines '$got', standard error: $(cat err.out)"
  fi
done <<'EOF_CASES'
pa3xyz@example.nl||--sender pa3xyz@example.nl --recipient PA0ABC@gw.example.nl|0|SP PA0ABC <PA3XYZ
pa0abc@anywhere.nl||--sender pa0abc@anywhere.nl --recipient pa0abc@gw.example.nl|0|SP PA0ABC <PI8GW
pa3xyz@example.nl||--sender pa3xyz@example.nl --recipient pe1x%pi8hgl.#nbo.nld.eu@gw.example.nl --recipient news%nld@gw.example.nl|0|SP PE1X@PI8HGL.#NBO.NLD.EU <PA3XYZ;SB NEWS@NLD <PA3XYZ
pa0abc@anywhere.nl||--sender pa0abc@anywhere.nl --recipient all@gw.example.nl|77|only a listed sender may send a bulletin
pa3xyz@example.nl||--sender pa3xyz@example.nl --recipient pa0abc@gw.example.nl --recipient admin@gw.example.nl|67|'ADMIN' is no call
pa3xyz@example.nl||--sender pa3xyz@example.nl --recipient pa0abcd@gw.example.nl|67|longer than 6 bytes
pa3xyz@example.nl||--sender pa3xyz@example.nl --recipient pa0abc@elsewhere.nl|67|in no mail domain
pa3xyz@example.nl|mx.gw.example.nl; dkim=pass header.d=example.nl|--authserv-id mx.gw.example.nl --sender pa3xyz@example.nl --recipient news@gw.example.nl|0|SB NEWS <PA3XYZ
pa3xyz@example.nl|mx.evil.example; dkim=pass header.d=example.nl|--authserv-id mx.gw.example.nl --sender pa3xyz@example.nl --recipient pa0abc@gw.example.nl|0|SP PA0ABC <PI8GW
pa3xyz@example.nl||--authserv-id mx.gw.example.nl --sender pa3xyz@example.nl --recipient news@gw.example.nl|77|only a listed sender
pa3xyz@example.nl||--sender MAILER-DAEMON --recipient pa0abc@gw.example.nl|0|SP PA0ABC <PI8GW
EOF_CASES
printf '' > empty.eml
"$tool" $gw --recipient pa0abc@gw.example.nl empty.eml > /dev/null 2> err.out
status=$?
[ "$status" = 65 ] && grep -q '^inetfeed: empty.eml: no mail$' err.out ||
  fail "no mail: status $status, $(cat err.out)"

# An mbox with the same rules: a mail to no known recipient is skipped and named, not made a
# bulletin; the others are converted.
{ printf 'From pa3xyz@example.nl Sat Dec 19 10:00:00 2026\n'; mail pa3xyz@example.nl |
    sed 's/^To: .*/To: pa0abc%pi8hgl@gw.example.nl/'
  printf '\nFrom x@y Sat Dec 19 10:00:00 2026\n'; mail somebody@example.org |
    sed 's/^To: .*/To: admin@gw.example.nl/; s/m1@/m2@/'; } > two.mbox
"$tool" $gw two.mbox > /dev/null 2> err.out
status=$?
got=$(tr -d '\r' < drive_c/MAIL/mail.in | grep '^S[BP] ' | sed 's/ \$[0-9A-Z]*$//' | paste -sd ';')
[ "$status" = 4 ] && [ "$got" = "SP PA0ABC@PI8HGL <PA3XYZ" ] &&
  grep -q "^inetfeed: two.mbox line 10: mail 2 skipped: the addressee 'ADMIN' is no call" err.out ||
  fail "mbox with addressing: status $status, '$got', $(cat err.out)"

# A senders file that cannot be read, or holds a fault: a usage error before the import file
# is touched.
cp first.in drive_c/MAIL/mail.in
printf 'pa3xyz@example.nl PA3XYZ7\n' > bad_senders
for senders in folder bad_senders missing; do
  [ "$senders" = folder ] && mkdir -p folder
  "$tool" --fit --domain gw.example.nl --senders "$senders" one.eml > /dev/null 2> err.out
  status=$?
  [ "$status" = 2 ] && grep -q "^inetfeed: --senders $senders: " err.out ||
    fail "--senders $senders: status $status, $(cat err.out)"
  cmp -s first.in drive_c/MAIL/mail.in || fail "--senders $senders: the import file changed"
done
rmdir folder

# A folder given as the input: the failure stop, the import file as it was.
mkdir folder
"$tool" --fit folder < /dev/null > screen.out 2> err.out
status=$?
[ "$status" = 255 ] || fail "folder as input: status $status"
cmp -s first.in drive_c/MAIL/mail.in || fail "folder as input: the import file changed"
exit $failed
