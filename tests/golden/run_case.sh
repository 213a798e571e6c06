#!/usr/bin/env bash
# Runs one golden case: the tool in a fresh work folder with the case's keys on standard input,
# then compares the files, the exit status and (when given) the screen output. A case folder
# holds: keys (standard input), files/ (copied into the work folder first), make (run there
# first), expected/ (files that must hold exactly these bytes), absent (names that must not
# exist), status (default 0), screen (standard output, addresses masked), check (run there last),
# args (the tool's arguments, one a line), environment (NAME=VALUE lines added to the tool's
# environment), stderr (standard error). In args, environment, screen and stderr, @WORK@ stands
# for the work folder.
#   run_case.sh TOOL CASE_DIR WORK_ROOT
set -u
tool=$1 case_dir=$2 work_root=$3
name=$(basename "$(dirname "$case_dir")")/$(basename "$case_dir")
work=$work_root/$name
rm -rf "$work" && mkdir -p "$work" || exit 1
[ -d "$case_dir/files" ] && cp -a "$case_dir/files/." "$work/"
if [ -x "$case_dir/make" ]; then
  (cd "$work" && "$case_dir/make") || { echo "FAIL $name: make failed"; exit 1; }
fi
args=() env=()
[ -f "$case_dir/args" ] && mapfile -t args < <(sed "s|@WORK@|$work|g" "$case_dir/args")
[ -f "$case_dir/environment" ] && mapfile -t env < <(sed "s|@WORK@|$work|g" "$case_dir/environment")
(cd "$work" && env "${env[@]}" "$tool" "${args[@]}" < "$case_dir/keys" > "$work/.screen" \
  2> "$work/.stderr")
status=$?
failed=0
want_status=0
[ -f "$case_dir/status" ] && want_status=$(tr -d ' \n' < "$case_dir/status")
if [ "$status" != "$want_status" ]; then
  echo "FAIL $name: exit status $status, want $want_status"; failed=1
fi
if [ -d "$case_dir/expected" ]; then
  while IFS= read -r -d '' want; do
    rel=${want#"$case_dir/expected/"}
    if [ ! -f "$work/$rel" ]; then
      echo "FAIL $name: $rel was not written"; failed=1
    elif ! cmp -s "$want" "$work/$rel"; then
      echo "FAIL $name: $rel differs (want, then got):"
      od -c "$want" | head -40; echo ---; od -c "$work/$rel" | head -40; failed=1
    fi
  done < <(find "$case_dir/expected" -type f -print0)
fi
if [ -f "$case_dir/absent" ]; then
  while IFS= read -r rel; do
    [ -z "$rel" ] && continue
    if [ -e "$work/$rel" ]; then echo "FAIL $name: $rel exists"; failed=1; fi
  done < "$case_dir/absent"
fi
for stream in screen stderr; do
  [ -f "$case_dir/$stream" ] || continue
  # Addresses depend on where a call stands in the source; the form is checked, not the digits.
  masked=$(sed -E -e 's/ at address [0-9A-F]{4}:[0-9A-F]{4}/ at address ####:####/g' \
             -e "s|$work|@WORK@|g" "$work/.$stream" | od -c)
  if [ "$masked" != "$(od -c < "$case_dir/$stream")" ]; then
    echo "FAIL $name: $stream output differs (want, then got):"
    od -c "$case_dir/$stream" | head -40; echo ---; echo "$masked" | head -40; failed=1
  fi
done
if [ -x "$case_dir/check" ]; then
  (cd "$work" && "$case_dir/check") || { echo "FAIL $name: check failed"; failed=1; }
fi
[ $failed = 0 ] && echo "ok $name"
exit $failed
