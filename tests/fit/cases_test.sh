#!/usr/bin/env bash
# Each mail of cases/ through inetfeed --fit: the import file must be NAME.in byte for byte, and
# the mail box's reading (mailfeed-check) must take its message. NAME.args, when there, holds
# further options.
#   cases_test.sh INETFEED MAILFEED_CHECK CASES_DIR WORK
set -u
tool=$1 check=$2 cases=$3 work=$4
failed=0
rm -rf "$work" && mkdir -p "$work/drive_c/MAIL" && cd "$work" || exit 1
for mail in "$cases"/*.eml; do
  name=${mail%.eml}
  args=()
  [ -f "$name.args" ] && read -r -a args < "$name.args"
  "$tool" --fit "${args[@]}" "$mail" > screen.out 2> err.out
  status=$?
  if [ "$status" != 0 ] || [ -s err.out ]; then
    echo "FAIL: $(basename "$name"): status $status, $(cat err.out)"
    failed=1
  elif ! cmp -s "$name.in" drive_c/MAIL/mail.in; then
    echo "FAIL: $(basename "$name"): the import file differs (code page 437 shown as UTF-8):"
    diff <(iconv -f cp437 -t utf-8 "$name.in" 2> /dev/null) \
      <(iconv -f cp437 -t utf-8 drive_c/MAIL/mail.in) | head -n 40
    failed=1
  elif ! "$check" --quiet drive_c/MAIL/mail.in | grep -q ': 1 imported, 0 changed, 0 dropped'; then
    echo "FAIL: $(basename "$name"): mailfeed-check: $("$check" drive_c/MAIL/mail.in 2>&1 | tail -n 3)"
    failed=1
  fi
done
exit $failed
