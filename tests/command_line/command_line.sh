#!/usr/bin/env bash
# Every argument form that does not start a conversion, run on the real tool in a folder that
# holds an input, an import file and (for mirfeed1) MIRFEED.CFG: its exit status, its standard
# output and error, and that no file was created, emptied or changed.
#   command_line.sh TOOL WORK_ROOT
set -u
tool=$1
name=$(basename "$tool")
work=$2/$name
failed=0
fail() { echo "FAIL $name: $*"; failed=1; }

fresh_folder() {
  rm -rf "$work" && mkdir -p "$work/drive_c/MAIL" "$work/box" || exit 1
  printf 'old import\r\n' > "$work/mail.in"
  printf 'old import\r\n' > "$work/drive_c/MAIL/mail.in"
  printf 'old import\r\n' > "$work/MIREON.IMP"
  printf 'From: A\r\n' > "$work/export.txt"
  printf '#CB-CALL\r\nCALL\r\n#OUTPUT\r\nMIREON.IMP\r\n#ROUTE\r\nR\r\n#TEXTHEADER\r\n' \
    > "$work/MIRFEED.CFG"
  (cd "$work" && find . -type f -exec md5sum {} + | sort) > "$1"
}

# Runs the tool with the arguments in the fresh folder, the name export.txt typed at a prompt
# it must not show; the environment variable MAILFEED_DRIVE_C as $drive_variable.
run() {
  fresh_folder "$work.before"
  (cd "$work" && printf 'export.txt\r' | env ${drive_variable:+MAILFEED_DRIVE_C="$drive_variable"} \
     "$tool" "$@" > "$work.out" 2> "$work.err")
  status=$?
  (cd "$work" && find . -type f -exec md5sum {} + | sort) > "$work.after"
  if ! cmp -s "$work.before" "$work.after"; then
    fail "$*: files created or changed:"; diff "$work.before" "$work.after"
  fi
}

# A usage error: status 2, the two lines on standard error, nothing on standard output.
usage_error() {
  local want=$1; shift
  run "$@"
  [ "$status" = 2 ] || fail "$*: exit status $status, want 2"
  [ -s "$work.out" ] && fail "$*: standard output not empty: $(head -c 200 "$work.out")"
  local got; got=$(cat "$work.err")
  [ "$got" = "$name: $want"$'\n'"Try '$name --help'." ] || fail "$*: standard error is: $got"
}

drive_variable=
usage_error "unrecognized option '--bogus'" --bogus
usage_error "unrecognized option '--bogus'" export.txt --bogus
usage_error "invalid option '-x'" -x export.txt
usage_error "option '--ver' is ambiguous: '--version' '--verbose'" --ver
usage_error "option '--drive-c' needs DIR" export.txt --drive-c
usage_error "option '--help' takes no argument" --help=x
usage_error "a second INPUT 'b.txt': one input file a run" export.txt b.txt
usage_error "a second INPUT '-v': one input file a run" -- export.txt -v

# A drive C: folder that cannot be had: one line, status 2.
drive_error() {
  local want=$1; shift
  run "$@"
  [ "$status" = 2 ] || fail "$*: exit status $status, want 2"
  [ -s "$work.out" ] && fail "$*: standard output not empty"
  [ "$(cat "$work.err")" = "$name: $want" ] || fail "$*: standard error is: $(cat "$work.err")"
}
drive_error "--drive-c: 'box' is not an absolute path" --drive-c box export.txt
drive_error "--drive-c: '' is not an absolute path" --drive-c= export.txt
drive_error "--drive-c: '$work/none' is not an existing folder" --drive-c "$work/none"
drive_error "--drive-c: '$work/mail.in' is not an existing folder" --drive-c="$work/mail.in"
drive_variable=box
drive_error "MAILFEED_DRIVE_C: 'box' is not an absolute path" export.txt
drive_variable=$work/none
drive_error "MAILFEED_DRIVE_C: '$work/none' is not an existing folder" --version

# --version: the tool, the version and the folder in effect, from the option over the variable.
version_is() {
  local want=$1; shift
  run "$@"
  [ "$status" = 0 ] || fail "$*: exit status $status"
  [ -s "$work.err" ] && fail "$*: standard error not empty: $(cat "$work.err")"
  [ "$(cat "$work.out")" = "$name (mailfeed) 1.0.0"$'\n'"drive C: is $want" ] ||
    fail "$*: --version gave: $(cat "$work.out")"
}
drive_variable=/
version_is / --version
version_is "$work/box" --drive-c "$work/box" --version
version_is "$work/box" --version --drive-c "$work/box"   # the folder of the whole line
run --version --bogus
[ "$status" = 2 ] || fail "--version --bogus: exit status $status, want 2"
drive_variable=$work/box
version_is "$work/box" --version
version_is / --drive-c / --version
version_is "$work/box" --drive "$work/box" --vers   # a long option by the start of its name

# --help: a short text on standard output, whatever else the line holds.
drive_variable=$work/none
for line in "--help" "-h" "export.txt --help" "--help --bogus" "-v --help a b"; do
  # shellcheck disable=SC2086
  run $line
  [ "$status" = 0 ] || fail "$line: exit status $status"
  [ -s "$work.err" ] && fail "$line: standard error not empty"
  head -n 1 "$work.out" | grep -qx "Usage: $name \[OPTION\]\.\.\. \[INPUT\]" ||
    fail "$line: help starts: $(head -n 1 "$work.out")"
  grep -qx "See man $name." "$work.out" || fail "$line: help does not point at the manual"
  lines=$(wc -l < "$work.out")
  widest=$(awk '{ if (length($0) > w) w = length($0) } END { print w }' "$work.out")
  [ "$lines" -le 24 ] && [ "$widest" -le 80 ] || fail "help is $lines lines, $widest columns"
  for option in --drive-c --verbose --help --version MAILFEED_DRIVE_C \
      " 2 usage" "^3 converted" "129 " "130 " "143 " "255 " "\*Break\*"; do
    grep -q -- "$option" "$work.out" || fail "help does not name $option"
  done
done

# Standard output that takes no byte (a full disk behind "> file"): the conversion is whole and
# the status says that its record on standard output is not.
if [ -w /dev/full ]; then
  fresh_folder "$work.before"
  (cd "$work" && "$tool" --help > /dev/full 2> "$work.err")
  status=$?
  [ "$status" = 3 ] || fail "--help > /dev/full: exit status $status, want 3"
  grep -q "^$name: cannot write standard output: No space left on device\$" "$work.err" ||
    fail "--help > /dev/full: standard error is: $(cat "$work.err")"
  (cd "$work" && "$tool" --drive-c "$work/drive_c" export.txt > "$work.out" 2> "$work.err")
  want_status=$?
  for f in mail.in drive_c/MAIL/mail.in MIREON.IMP; do cp "$work/$f" "$work.${f//\//_}.want"; done
  fresh_folder "$work.before"
  (cd "$work" && "$tool" --drive-c "$work/drive_c" export.txt > /dev/full 2> "$work.err")
  status=$?
  [ "$want_status" = 0 ] && [ "$status" = 3 ] ||
    fail "converting > /dev/full: exit status $status, want 3 (0 without it: $want_status)"
  grep -qx "$name: cannot write standard output: No space left on device" "$work.err" ||
    fail "converting > /dev/full: standard error is: $(cat "$work.err")"
  for f in mail.in drive_c/MAIL/mail.in MIREON.IMP; do
    cmp -s "$work/$f" "$work.${f//\//_}.want" || fail "converting > /dev/full: $f differs"
  done
  # A failure stop keeps its own status and line: the screen's record is lost with it.
  (cd "$work" && "$tool" --drive-c "$work/drive_c" no-such-export.txt > /dev/full 2> "$work.err")
  status=$?
  [ "$status" = 255 ] || fail "a failure stop > /dev/full: exit status $status, want 255"
  grep -qx "$name: cannot open input \"no-such-export.txt\" ($work/no-such-export.txt): No such file or directory" "$work.err" ||
    fail "a failure stop > /dev/full: standard error is: $(cat "$work.err")"
fi

[ $failed = 0 ] && echo "ok $name"
exit $failed
