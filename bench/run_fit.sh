#!/usr/bin/env bash
# inetfeed --fit on about 200 MB of real Internet mail, beside the default form on the same
# file: whole-process time (median of BENCH_RUNS runs each, taken in turn), against cat, and the
# peak resident memory at about 20 MB and 200 MB of mail and for one mail of about 50 MB.
#
#   bash bench/run_fit.sh
#
# The mail is tests/fit/corpus.mbox (Python's test mails and our own: MIME trees, attachments,
# several charsets) repeated, each copy of a mail with a Message-ID of its own.
#   BENCH_DIR   where inputs and outputs live (default /tmp/mailfeed-bench); about 0.7 GB
#   BENCH_RUNS  timed runs per form (default 5)
#   BENCH_BEFORE  an inetfeed of an earlier build, timed and measured beside this one's --fit
#                 on the same input (say, one built from the commit before a change)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/mailfeed-bench}
runs=${BENCH_RUNS:-5}
before=${BENCH_BEFORE:-}
build=$root/build/bench-release

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILFEED_TESTS=OFF \
  -DMAILFEED_BENCH=ON -DDRIVE_C_DIR:STRING=drive_c > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target inetfeed > "$build.build.log" 2>&1 || { cat "$build.build.log"; exit 1; }
tool=$build/inetfeed/inetfeed

mkdir -p "$work"
python3 - "$root/tests/fit/corpus.mbox" "$work" "$tool" <<'PY'
import os, re, subprocess, sys, tempfile
corpus, work, tool = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(corpus, 'rb').read()
mails = re.split(rb'(?m)^(?=From corpus@)', data)
# Only the mails that both forms convert to their end: the default form stops at some lines
# of real mail, and --fit skips a mail without a header.
def converts(mail):
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, 'drive_c', 'MAIL'))
        path = os.path.join(d, 'in.mbox')
        open(path, 'wb').write(mail)
        return all(subprocess.run([tool, *form, path], cwd=d, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
                   for form in ([], ['--fit']))
mails = [m for m in mails if m and converts(m)]
def write(name, size):
    path = os.path.join(work, name)
    stamp = path + '.mails'
    if os.path.exists(path) and open(stamp).read() == str(len(mails)) if os.path.exists(stamp) else False:
        return
    open(stamp, 'w').write(str(len(mails)))
    with open(path, 'wb') as out:
        written, copy = 0, 0
        while written < size:
            copy += 1
            for m in mails:
                m = re.sub(rb'(?mi)^(Message-ID:[ \t]*<)', b'\\g<1>%d.' % copy, m, count=1)
                out.write(m)
                written += len(m)
for name, size in (('fit-20M.mbox', 20 << 20), ('fit-200M.mbox', 200 << 20)):
    write(name, size)
print('  %d of the corpus mails, repeated' % len(mails))
big = os.path.join(work, 'fit-one-50M.mbox')
if not os.path.exists(big):
    import base64
    payload = base64.encodebytes(os.urandom(37 << 20))
    with open(big, 'wb') as out:
        out.write(b'From big@mailfeed.invalid Sat Dec 26 00:00:00 2026\nFrom: a@b\nTo: c@d\n'
                  b'Subject: big\nMessage-ID: <big@b>\nContent-Type: multipart/mixed; boundary=x\n\n'
                  b'--x\nContent-Type: text/plain\n\nsee\n--x\nContent-Type: application/octet-stream\n'
                  b'Content-Transfer-Encoding: base64\n\n' + payload + b'--x--\n')
PY

run_dir=$work/run-fit
rm -rf "$run_dir" && mkdir -p "$run_dir/drive_c/MAIL"
cd "$run_dir"
seconds() {  # the wall-clock seconds of one run of the command
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
peak_mib() {  # the peak resident memory of one run, in MiB
  /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
}

input=$work/fit-200M.mbox
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "== input $(stat -c %s "$input") bytes, $(grep -c '^From corpus@' "$input") mails"
: > fit.times; : > default.times; : > cat.times; : > before.times
for _ in $(seq "$runs"); do
  seconds "$tool" --fit "$input" >> fit.times
  [ -z "$before" ] || seconds "$before" --fit "$input" >> before.times
  seconds "$tool" "$input" >> default.times
  seconds cat "$input" >> cat.times
done
fit=$(median < fit.times) default=$(median < default.times) cat_time=$(median < cat.times)
printf '%-28s %8s s  %6s MB/s\n' "inetfeed --fit" "$fit" "$(echo "200 / $fit" | bc)"
if [ -n "$before" ]; then
  before_fit=$(median < before.times)
  printf '%-28s %8s s  %6s MB/s\n' "BENCH_BEFORE --fit" "$before_fit" "$(echo "200 / $before_fit" | bc)"
  printf '%-28s %8s\n' "--fit / BENCH_BEFORE --fit" "$(echo "scale=2; $fit / $before_fit" | bc)"
fi
printf '%-28s %8s s  %6s MB/s\n' "inetfeed (default form)" "$default" "$(echo "200 / $default" | bc)"
printf '%-28s %8s s\n' "cat" "$cat_time"
printf '%-28s %8s\n' "--fit / default form" "$(echo "scale=2; $fit / $default" | bc)"
echo "== peak resident memory (MiB)"
printf '%-28s %8s %8s %8s\n' "" "20 MB" "200 MB" "one 50 MB mail"
printf '%-28s %8s %8s %8s\n' "inetfeed --fit" "$(peak_mib "$tool" --fit "$work/fit-20M.mbox")" \
  "$(peak_mib "$tool" --fit "$input")" "$(peak_mib "$tool" --fit "$work/fit-one-50M.mbox")"
[ -z "$before" ] ||
  printf '%-28s %8s %8s %8s\n' "BENCH_BEFORE --fit" "$(peak_mib "$before" --fit "$work/fit-20M.mbox")" \
    "$(peak_mib "$before" --fit "$input")" "$(peak_mib "$before" --fit "$work/fit-one-50M.mbox")"
printf '%-28s %8s %8s\n' "inetfeed (default form)" "$(peak_mib "$tool" "$work/fit-20M.mbox")" \
  "$(peak_mib "$tool" "$input")"
cd / && rm -rf "$run_dir"
