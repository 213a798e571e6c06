#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for the given number of seconds on a
# corpus seeded from the golden cases. Ends with status 1 when a target found something; the
# input that shows it is kept in build/fuzz/findings/.
#   bash fuzz/run.sh 60
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
build=$root/build/fuzz

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev libvterm-dev
cxx=$(command -v clang++-14 || command -v clang++)

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# Seeds: each file once, under the name of its content.
seed() {  # seed TARGET FILE...
  local dir=$build/corpus/$1 file
  shift
  mkdir -p "$dir"
  for file in "$@"; do
    [ -f "$file" ] && cp "$file" "$dir/$(sha1sum < "$file" | cut -c1-40)"
  done
  return 0
}
seed_with() {  # seed_with TARGET PREFIX_COMMAND FILE...: each seed is the prefix, then the file
  local target=$1 prefix=$2 file tmp
  shift 2
  tmp=$(mktemp)
  for file in "$@"; do
    [ -f "$file" ] || continue
    { eval "$prefix"; cat "$file"; } > "$tmp"
    seed "$target" "$tmp"
  done
  rm -f "$tmp"
}

mapfile -t inputs < <(find tests/golden -path '*/files/*' -type f ! -name MIRFEED.CFG | sort)
mapfile -t export_inputs < <(find tests/golden/orifeed1 tests/golden/mirfeed1 -path '*/files/*' -type f ! -name MIRFEED.CFG | sort)
mapfile -t mail_inputs < <(find tests/golden/inetfeed -path '*/files/*' -type f | sort)
mapfile -t keys < <(find tests/golden -name keys -type f | sort)

seed_with line_reader_fuzz "printf '\\0\\0\\0'" "${inputs[@]}"
seed_with line_reader_fuzz "printf '\\7\\377\\125'" "${inputs[@]}"
seed orifeed1_fuzz "${export_inputs[@]}"
seed mirfeed1_fuzz "${export_inputs[@]}"
for case_dir in tests/golden/mirfeed1/*/; do
  [ -f "$case_dir/files/MIRFEED.CFG" ] || continue
  for file in "$case_dir"files/*; do
    [ "$(basename "$file")" = MIRFEED.CFG ] && continue
    seed_with mirfeed1_fuzz "cat '$case_dir/files/MIRFEED.CFG'; printf '\\r\\n=INPUT=\\r\\n'" "$file"
  done
done
seed inetfeed_fuzz "${mail_inputs[@]}"
seed inetfeed_fit_fuzz tests/fit/own/*.eml tests/fit/cases/*.eml tests/fit/corpus.mbox "${mail_inputs[@]}"
# Short mails in the forms the plain reading takes apart: texts, files attached, Message-IDs.
seed inetfeed_fit_fuzz fuzz/seeds/fit/*
# The whole tools on files start from the same inputs.
for tool in orifeed1 mirfeed1 inetfeed; do
  mkdir -p "$build/corpus/${tool}_whole_fuzz"
  cp "$build/corpus/${tool}_fuzz"/* "$build/corpus/${tool}_whole_fuzz/"
done
# Lines at the text limit and past it, where they are read, cut or joined; a corpus of their own.
long_seed() {  # long_seed TARGET PIECE...: each piece as printf writes it, or COUNTxBYTE for a run
  local target=$1 piece tmp
  shift
  tmp=$(mktemp)
  for piece in "$@"; do
    if [[ $piece =~ ^([0-9]+)x(.)$ ]]; then
      head -c "${BASH_REMATCH[1]}" /dev/zero | tr '\0' "${BASH_REMATCH[2]}"
    else
      printf "$piece"
    fi
  done > "$tmp"
  seed "$target-long" "$tmp"
  rm -f "$tmp"
}
header='From: PE1ABC@PI8ABC\r\n'
for target in orifeed1_fuzz mirfeed1_fuzz; do
  long_seed $target "$header"'To  : ' 32761xt '\r\nFrom: A@B\r\nbody\r\n/EX\r\n'
  long_seed $target "$header"'Title: x\r\nBID : ' 32761xb '\r\nFrom: A@B\r\n/EX\r\n'
  long_seed $target "$header"'To  : a@b\r\nFrom: A@B\r\n' 32767xb '\r\n/EX\r\n'
  long_seed $target "$header"'To  : a@b\r\nFrom: A@B\r\nbody\r\n' 32768xc '\r\n/EX\r\n'
done
long_seed mirfeed1_fuzz "$header"'BID :UNPROTO_MSG\r\nR:' 32763xr '$:\r\nFrom: A@B\r\n/EX\r\n'
long_seed mirfeed1_fuzz "$header"'BID :UNPROTO_MSG\r\nR:' 32762xr '$:x\r\nFrom: A@B\r\n/EX\r\n'
long_seed mirfeed1_fuzz '#CB-CALL\r\n' 32767xc '\r\n#ROUTE\r\nR\r\n#TEXTHEADER\r\n=INPUT=\r\n' \
  "$header"'To  : a@b\r\nFrom: A@B\r\n/EX\r\n'
long_seed mirfeed1_fuzz '#OUTPUT\r\n' 32768xo '\r\n#TEXTHEADER\r\n=INPUT=\r\n'
long_seed inetfeed_fuzz 'Date: 1\r\nFrom: ' 32761xf '\r\nSubject: s\r\n'
long_seed inetfeed_fuzz 'Date: 1\r\nFrom: A@b\r\nTo: ' 32757xt '@\r\n'
long_seed inetfeed_fuzz 'Date: 1\r\nMessage-ID: ' 32754xx '<\r\n'
long_seed inetfeed_fuzz 'Date: 1\r\nMessage-ID: <' 32752xx '@\r\n'
long_seed inetfeed_fuzz 'Date: 1\r\nMessage-ID: <' 32750xx '0@h>\r\nTo: a@b\r\n'
long_seed inetfeed_fuzz 'Date: 1\r\nTo: a@b\r\n' 32768xy '\r\n'
# Import files: what the tools wrote for the golden cases and the samples.
mapfile -t import_files < <(find tests/golden -path '*/expected/*' -type f \( -name mail.in -o -name '*.IMP' \) | sort)
seed mailfeed_check_fuzz samples/*.expected "${import_files[@]}"
# The same files and the small files of the mail box's rules (every edge of a field and of a
# piece) behind a first byte 1: the file whole, and in pieces of 2 bytes.
cases=$(mktemp -d)
"$build/mailfeed_check_write_cases" "$cases"
seed_with mailfeed_check_fuzz "printf '\\1'" samples/*.expected "${import_files[@]}" "$cases"/*.in
rm -rf "$cases"
seed_with mailfeed_check_program_fuzz "printf '\\0'" samples/*.expected "${import_files[@]}"
seed_with mailfeed_check_program_fuzz "printf '\\17'" samples/*.expected
# Forward files: what the real mail box wrote for three messages routed @INET.
seed outbound_fuzz outbound/testdata/inet.fwd
# Command lines: the tool, MAILFEED_DRIVE_C when set, then the arguments, all cut by NUL bytes.
lines=$(mktemp -d)
i=0
for line in '\0--help' '\1--version\0--drive-c\0/tmp' '\2-v\0IN.TXT' '\4/tmp\0--version' \
    '\4relative\0x' '\0--bogus' '\1--\0-x' '\2-\0--drive-c=/' '\0a\0b' '\2--drive-c' \
    '\2--fit\0--call\0pa3qrs' '\2--call=x\0--fit' '\2--ver' '\1-hv'; do
  i=$((i + 1))
  printf "$line" > "$lines/$i"
done
seed command_line_fuzz "$lines"/*
rm -rf "$lines"
# A feed's settings (first byte even) and MIRFEED.CFG files (odd).
settings=$(mktemp -d)
{ printf '\0'; cat packaging/feed.conf; } > "$settings/1"
printf '\0TOOL=inetfeed\nIMPORT=/m/mail.in\nFIT=yes\nCALL=PI8ABC\nSETTLE=0\nWAIT=30\n' > "$settings/2"
{ printf '\1'; cat samples/MIRFEED.CFG; } > "$settings/3"
seed mailfeed_run_fuzz "$settings"/*
rm -rf "$settings"
seed prompt_fuzz "${keys[@]}"
seed key_decoder_fuzz "${keys[@]}"
seed render_fuzz "${keys[@]}" "${inputs[@]}"
# Names as typed: the keys less their Enter, and a few of every form.
names=$(mktemp -d)
i=0
for file in "${keys[@]}"; do
  i=$((i + 1))
  tr -d '\r' < "$file" > "$names/$i"
done
for name in 'IN.TXT' 'C:\MAIL\mail.in' '..\work\Mail\in.txt' 'c:/mail/../MAIL/./x' 'D:X' 'COM1:' 'A*.TXT'; do
  i=$((i + 1))
  printf '%s' "$name" > "$names/$i"
done
seed names_fuzz "$names"/*
rm -rf "$names"

mkdir -p "$build/findings" "$build/logs"
export TMPDIR=$build/work
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
found=0
# run NAME TARGET SECONDS CORPUS [OPTION...] [MORE_CORPUS...]: one run of a target. libFuzzer
# writes what it finds into the first folder it is given: CORPUS comes first, the folders it
# only reads from behind it.
run() {
  local name=$1 target=$2 time=$3 corpus=$4 status=0 runs took size arg
  shift 4
  local log=$build/logs/$name.log options=() more=()
  for arg in "$@"; do
    if [[ $arg == -* ]]; then options+=("$arg"); else more+=("$arg"); fi
  done
  mkdir -p "$corpus"
  "$build/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 "${options[@]}" \
    -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "$corpus" "${more[@]}" \
    > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  size=$(ls "$corpus" | wc -l)
  printf '%-28s %12s %8s %10s\n' "$name" "${runs:-?}" "${took:-?}" "$size" | tee -a "$build/summary.txt"
  if [ "$status" != 0 ]; then
    found=1
    echo "FINDING in $name (status $status): see $log and $build/findings/"
    grep -a -m5 -E 'FINDING|ERROR|SUMMARY' "$log" || true
  fi
}
# A quarter of the time, at least 5 seconds; the short files keep at least one second, since
# libFuzzer takes a time of 0 or less as no limit at all.
quarter=$(( seconds / 4 > 5 ? seconds / 4 : 5 ))
short=$(( seconds > quarter ? seconds - quarter : 1 ))
printf '%-28s %12s %8s %10s\n' target executions seconds corpus | tee "$build/summary.txt"
for target in $(cd "$build" && ls -- *_fuzz | sort); do
  case $target in
    orifeed1_fuzz | mirfeed1_fuzz | inetfeed_fuzz)
      # A converter sees short files most of the time, and a quarter of it lines at and past
      # the text limit, crossed with the short files: long inputs cost ten times as much.
      run "$target" "$target" "$short" "$build/corpus/$target" -max_len=2048
      run "$target-long" "$target" "$quarter" "$build/corpus/$target-long" -max_len=36000 \
        "$build/corpus/$target"
      ;;
    *_whole_fuzz)
      # The whole tool on files, a file per input: the slow check of the layer around the
      # converter.
      run "$target" "$target" "$quarter" "$build/corpus/$target"
      ;;
    inetfeed_fit_fuzz)
      # Mails of at most 1 KiB, a few to an input: GMime reads every one twice.
      run "$target" "$target" "$seconds" "$build/corpus/$target" -max_len=1024
      ;;
    line_reader_fuzz)
      # Inputs of at most 2 KiB as they are, then a quarter of the time each one repeated
      # past the text limit, on a corpus of its own crossed with the short one.
      run "$target" "$target" "$short" "$build/corpus/$target" -max_len=2048
      LINE_READER_FUZZ_LONG=1 run "$target-long" "$target" "$quarter" \
        "$build/corpus/$target-long" -max_len=2048 "$build/corpus/$target"
      ;;
    *) run "$target" "$target" "$seconds" "$build/corpus/$target" ;;
  esac
done
rm -rf "$TMPDIR"
exit $found
