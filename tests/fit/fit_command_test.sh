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
for args in "--fit --call PI8GWXY -" "--fit --call=PA.3 -" "--call PI8GW x" "--fit --call" \
    "--fit --max-text 0 -" "--max-text 100 x"; do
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

# A folder given as the input: the failure stop, the import file as it was.
mkdir folder
"$tool" --fit folder < /dev/null > screen.out 2> err.out
status=$?
[ "$status" = 255 ] || fail "folder as input: status $status"
cmp -s first.in drive_c/MAIL/mail.in || fail "folder as input: the import file changed"
exit $failed
