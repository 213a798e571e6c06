#!/usr/bin/env bash
# mailfeed-check run whole: on the samples' import files, with each option, and on files it
# cannot read.   command_line_test.sh MAILFEED_CHECK SAMPLES_DIR
set -uo pipefail
check=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS COMMAND...: runs it, standard output to out, standard error to err.
expect() {
  local want=$1 status=0
  shift
  "$@" > out 2> err || status=$?
  [ "$status" = "$want" ] || fail "$* ended with $status, want $want; stderr: $(cat err)"
}

expect 1 "$check" "$samples/export.expected"
grep -qxF "$samples/export.expected:25: message 3: dropped: the BID \"UNPROTO_MSG\" came before" out ||
  fail "export.expected: no drop of message 3 for its repeated BID: $(cat out)"
grep -qxF "    SB ALL@NLD <PA3QRS \$UNPROTO_MSG" out || fail "the send line is not shown"
[ "$(tail -n 1 out)" = "3 messages offered: 2 imported, 0 changed, 1 dropped, 0 lost" ] ||
  fail "export.expected summary: $(tail -n 1 out)"
[ ! -s err ] || fail "export.expected wrote to standard error: $(cat err)"

expect 0 "$check" "$samples/mirfeed-export.expected"
[ "$(tail -n 1 out)" = "3 messages offered: 3 imported, 0 changed, 0 dropped, 0 lost" ] ||
  fail "mirfeed-export.expected summary: $(tail -n 1 out)"

expect 1 "$check" --quiet "$samples/inet-mail.expected"
[ "$(grep -c ': dropped: ' out)" = 3 ] || fail "inet-mail.expected: want 3 drops: $(cat out)"
grep -q ': imported' out && fail "--quiet printed an imported message"

expect 1 "$check" --tsv "$samples/export.expected"
printf '1\t2\timported\t\tSB PE1ABC@PI8HGL.#NBO.NLD.EU <PA3QRS $1041_PA3QRS\n' > want
printf '2\t15\timported\t\tSB ALL@NLD <PD0XYZ $UNPROTO_MSG\n' >> want
printf '3\t25\tdropped\tthe BID "UNPROTO_MSG" came before\tSB ALL@NLD <PA3QRS $UNPROTO_MSG\n' >> want
cmp -s want out || fail "--tsv: $(diff want out)"

expect 1 "$check" --tsv --quiet "$samples/export.expected"
tail -n 1 want | cmp -s - out || fail "--tsv --quiet: $(cat out)"

# --quiet: only what the mail box will not hold (dropped and lost), and a summary that counts
# every message, those not shown too.
printf 'SB A@NLD <B $Q1\r\nT\r\n/EX\r\nSB a@NLD <B $Q2\r\nT\r\n/EX\r\n' > mixed.in
printf 'SB A@NLD <B $Q1\r\nT\r\n/EX\r\nSBX A@NLD <B $Q3\r\nT\r\n/EX\r\n' >> mixed.in
expect 1 "$check" --quiet mixed.in
cat > want <<'EOF'
mixed.in:7: message 3: dropped: the BID "Q1" came before
    SB A@NLD <B $Q1
mixed.in:10: message 4: lost: no send line ("SBX" is no kind: a blank must be the second or third byte): the mail box passes over the message
    SBX A@NLD <B $Q3
4 messages offered: 1 imported, 1 changed, 1 dropped, 1 lost
EOF
cmp -s want out || fail "--quiet: $(diff want out)"
expect 1 "$check" --tsv mixed.in
[ "$(cut -f 3 out | paste -sd ' ')" = "imported changed dropped lost" ] || fail "--tsv: $(cat out)"

# A loss alone is enough for status 1; blank lines and a Ctrl-Z between messages lose nothing.
printf 'SB A@NLD <B $L1\r\nT\r\n/EX\r\nhello\r\n' > lost.in
expect 1 "$check" lost.in
[ "$(tail -n 1 out)" = "2 messages offered: 1 imported, 0 changed, 0 dropped, 1 lost" ] ||
  fail "lost text: $(cat out)"
printf '\r\nSB A@NLD <B $L1\r\nT\r\n/EX\r\n\r\n \r\n\032' > blank.in
expect 0 "$check" blank.in

# A BID the mail box holds, and one of an earlier file, are seen before.
printf '1041_PA3QRS\r\n' > held
expect 1 "$check" --quiet --seen held "$samples/export.expected" "$samples/export.expected"
[ "$(grep -c ': dropped: ' out)" = 5 ] || fail "--seen and a second file: want 5 drops: $(cat out)"
expect 0 "$check" - < "$samples/mirfeed-export.expected"
grep -q '^(standard input):2: message 1: imported$' out || fail "standard input: $(cat out)"

expect 0 "$check" --help
grep -q '^Usage: mailfeed-check \[OPTION\]... FILE...$' out || fail "--help: $(cat out)"
expect 2 "$check"
grep -q 'no import FILE given' err || fail "no FILE: $(cat err)"
expect 0 "$check" -h
grep -q '^Usage: mailfeed-check ' out || fail "-h: $(cat out)"
expect 0 "$check" --version
[ "$(cat out)" = "mailfeed-check (mailfeed) 1.0.0" ] || fail "--version: $(cat out)"
# The same reading of options as the tools': any unambiguous start of a long name.
expect 1 "$check" --qu --se=held "$samples/export.expected"
[ "$(grep -c ': dropped: ' out)" = 2 ] || fail "--qu --se=held: want 2 drops: $(cat out)"
expect 2 "$check" --bad "$samples/export.expected"
[ "$(cat err)" = "mailfeed-check: unrecognized option '--bad'"$'\n'"Try 'mailfeed-check --help'." ] ||
  fail "--bad: $(cat err)"
expect 2 "$check" missing.in
grep -q '^mailfeed-check: missing.in: No such file or directory$' err || fail "missing: $(cat err)"
mkdir folder
expect 2 "$check" folder
grep -q 'folder: is a folder' err || fail "folder: $(cat err)"
expect 2 "$check" --seen missing.txt "$samples/export.expected"
[ ! -s out ] || fail "a --seen file that cannot be read still gave a report"
if [ -w /dev/full ]; then
  status=0
  "$check" "$samples/export.expected" > /dev/full 2> err || status=$?
  [ "$status" = 2 ] || fail "a full disk for the report: status $status, want 2"
  grep -q '^mailfeed-check: cannot write the report: No space left on device$' err ||
    fail "a full disk for the report: $(cat err)"
  status=0
  "$check" --help > /dev/full 2> err || status=$?
  [ "$status" = 2 ] || fail "--help to a full disk: status $status, want 2"
fi

# Any bytes: a binary file gives verdicts or none, never a crash.
perl -e 'srand(7); print map { chr(int(rand(256))) } 1 .. 300000' > noise
printf 'SB A@B <C $D\r\nT\r\n' >> noise
status=0
"$check" noise > out 2> err || status=$?
[ "$status" = 0 ] || [ "$status" = 1 ] || fail "random bytes: status $status"

[ "$failures" = 0 ] || { echo "$failures command line checks failed"; exit 1; }
echo "command line checks passed"
