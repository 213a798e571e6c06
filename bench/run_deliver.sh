#!/usr/bin/env bash
# mailfeed-deliver beside cp + sync of the same batch: whole-process time (median of BENCH_RUNS
# runs each, taken in turn) and peak resident memory, for batches of about 12, 94 and 188 MB
# delivered into an import file that is empty, and into one that holds 94 MB not taken yet.
#
#   bash bench/run_deliver.sh
#
# Each run delivers into a fresh folder with --archive, so that the batch is checked,
# fingerprinted, copied behind what stands, synced, recorded and archived, as in a night's run.
#   BENCH_DIR   where inputs and outputs live (default /tmp/mailfeed-bench); about 1 GB
#   BENCH_RUNS  timed runs per form (default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/mailfeed-bench}/deliver
runs=${BENCH_RUNS:-5}
build=$root/build/bench-release
mkdir -p "$root/build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILFEED_TESTS=OFF \
  -DMAILFEED_BENCH=ON -DDRIVE_C_DIR:STRING=drive_c > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target mailfeed-deliver > "$build.build.log" 2>&1 ||
  { cat "$build.build.log"; exit 1; }
tool=$build/mailfeed_deliver/mailfeed-deliver

mkdir -p "$work"
# Batches as the converters write them: a send line, a title, 5 to 40 lines of text, /EX.
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
def write(name, size, seed):
    path = os.path.join(work, name)
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    rng = random.Random(seed)
    words = 'the mail box gateway packet radio net via relay of a and to for at 73 de'.split()
    with open(path, 'wb') as out:
        written, n = 0, 0
        while written < size:
            n += 1
            lines = [b'SB ALL@NLNET < PA3QRS $%s%d' % (name[:2].upper().encode(), n),
                     b'Title of message %d' % n]
            for _ in range(rng.randint(5, 40)):
                lines.append(' '.join(rng.choice(words) for _ in range(rng.randint(2, 13))).encode())
            lines.append(b'/EX')
            block = b'\r\n'.join(lines) + b'\r\n'
            out.write(block)
            written += len(block)
for name, size in (('b12.in', 12 << 20), ('b94.in', 94 << 20), ('b188.in', 188 << 20),
                   ('standing94.in', 94 << 20)):
    write(name, size, len(name))
PY

run_dir=$work/run
measure() {  # the command; prints "seconds kib" (the wall clock to the microsecond)
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" > /dev/null 2> "$work/err.txt" ||
    { echo "failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v k="$(cat "$work/time.txt")" 'BEGIN { printf "%.3f %d\n", e - s, k }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-26s %9s %9s %8s %11s %11s\n' batch "deliver s" "cp+sync s" ratio "deliver KiB" "cp+sync KiB"
for case in b12 b94 b188 b94+standing94; do
  batch=${case%%+*}
  standing=${case#*+}; [ "$standing" = "$case" ] && standing=
  : > "$work/deliver.times"; : > "$work/copy.times"; : > "$work/ratios"
  deliver_kib=0 copy_kib=0
  for ((i = 0; i < runs; i++)); do
    rm -rf "$run_dir" && mkdir -p "$run_dir/done"
    cp "$work/$batch.in" "$run_dir/$batch.in"
    if [ -n "$standing" ]; then cp "$work/$standing.in" "$run_dir/mail.in"; fi
    sync
    read -r d dk < <(measure "$tool" --archive "$run_dir/done" "$run_dir/$batch.in" "$run_dir/mail.in")
    rm -rf "$run_dir" && mkdir -p "$run_dir"
    if [ -n "$standing" ]; then cp "$work/$standing.in" "$run_dir/standing.in"; fi
    sync
    # The same bytes copied and on the disk: the batch, behind what stands when something does.
    if [ -n "$standing" ]; then
      read -r c ck < <(measure sh -c 'cp "$1" "$3" && cat "$2" >> "$3" && sync "$3"' sh \
        "$run_dir/standing.in" "$work/$batch.in" "$run_dir/copy.in")
    else
      read -r c ck < <(measure sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/$batch.in" "$run_dir/copy.in")
    fi
    echo "$d" >> "$work/deliver.times"
    echo "$c" >> "$work/copy.times"
    awk -v d="$d" -v c="$c" 'BEGIN { printf "%.3f\n", (c > 0 ? d / c : 0) }' >> "$work/ratios"
    [ "$dk" -gt "$deliver_kib" ] && deliver_kib=$dk
    [ "$ck" -gt "$copy_kib" ] && copy_kib=$ck
  done
  printf '%-26s %9s %9s %7sx %11s %11s\n' "$case" "$(median < "$work/deliver.times")" \
    "$(median < "$work/copy.times")" "$(median < "$work/ratios")" "$deliver_kib" "$copy_kib"
done
rm -rf "$run_dir"
