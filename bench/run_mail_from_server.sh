#!/usr/bin/env bash
# mailfeed-run FEED --sender --recipient as a mail server's pipes run it: BENCH_MAILS mails,
# BENCH_AT_ONCE of them at a time, into one import file (no mail box reads it). Says the mails
# a second, the median and the slowest hand-over, and how many ended with each status: under
# this load every one must end with 0 and be held once.
#
#   bash bench/run_mail_from_server.sh
#
#   BENCH_DIR      where the feed lives (default /tmp/mailfeed-bench-mta)
#   BENCH_MAILS    mails (default 200)
#   BENCH_AT_ONCE  hand-overs at a time (default 8)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/mailfeed-bench-mta}
mails=${BENCH_MAILS:-200}
at_once=${BENCH_AT_ONCE:-8}
build=$root/build/bench-release

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILFEED_TESTS=OFF \
  -DMAILFEED_BENCH=ON -DDRIVE_C_DIR:STRING=drive_c > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target mailfeed-run inetfeed mailfeed-deliver mailfeed-check \
  > "$build.build.log" 2>&1 || { cat "$build.build.log"; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin" "$work/conf" "$work/state" "$work/box" "$work/mail"
chmod 755 "$work"
ln -s "$build/inetfeed/inetfeed" "$build/mailfeed_deliver/mailfeed-deliver" \
  "$build/mailfeed_check/mailfeed-check" "$work/bin/"
printf 'pa3xyz@example.nl PA3XYZ\n' > "$work/conf/senders"
cat > "$work/conf/inet.conf" <<CONF
TOOL=inetfeed
IMPORT=$work/box/mail.in
FIT=yes
CALL=PI8GW
DOMAIN=gw.example.nl
SENDERS=$work/conf/senders
BULLETINS=ALL
WAIT=30
CONF
as_feed=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$work/state" "$work/box"
  as_feed=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
for n in $(seq 1 "$mails"); do
  printf 'From: Piet <pa3xyz@example.nl>\nTo: pe%dx@gw.example.nl\nSubject: mail %d\nMessage-ID: <%d@example.nl>\n\n%s\n' \
    "$n" "$n" "$n" "$(head -c 2000 /dev/zero | tr '\0' 'x' | fold -w 70)" > "$work/mail/$n.eml"
done

# One hand-over, timed in milliseconds: "STATUS MS".
hand_over() {
  local n=$1 start end status=0
  start=$(date +%s%N)
  "${as_feed[@]}" env CONFIGURATION_DIRECTORY="$work/conf" STATE_DIRECTORY="$work/state" \
    MAILFEED_RUN_BIN="$work/bin" "$build/mailfeed_run/mailfeed-run" inet \
    --sender pa3xyz@example.nl --recipient "pe${n}x@gw.example.nl" < "$work/mail/$n.eml" \
    > /dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  echo "$status $(( (end - start) / 1000000 ))"
}
export -f hand_over
export work build
export as_feed_line="${as_feed[*]}"

began=$(date +%s%N)
seq 1 "$mails" | xargs -P "$at_once" -I{} bash -c \
  'as_feed=($as_feed_line); '"$(declare -f hand_over)"'; hand_over {}' > "$work/times"
ended=$(date +%s%N)

held=$(tr -d '\r' < "$work/box/mail.in" | grep -c '^SP ')
seconds=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
echo "$mails mails, $at_once at a time, in $seconds s: $(awk -v m="$mails" -v s="$seconds" 'BEGIN { printf "%.1f", m / s }') a second"
sort -n -k 2 "$work/times" | awk '{ t[NR] = $2 } END { printf "hand-over: median %d ms, slowest %d ms\n", t[int((NR + 1) / 2)], t[NR] }'
echo "statuses: $(cut -d ' ' -f 1 "$work/times" | sort | uniq -c | awk '{ printf "%s x%s  ", $2, $1 }')"
echo "messages held in the import file: $held of $mails"
