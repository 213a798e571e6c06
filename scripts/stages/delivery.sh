#!/usr/bin/env bash
# The real mail box running as a daemon, as at a site, fed by several feeds at once through
# mailfeed-deliver. The daemon of Debian's package fbb looks for its import file at the start of
# every minute of the clock (its configuration has no setting for that) and then takes one
# message about every tenth of a second, so the stage spans three of its passes, about three
# minutes: each feed delivers batches at random moments, many of them in the first seconds of a
# minute while the mail box reads, and some deliveries are killed (SIGKILL) at a random moment
# and then delivered again, as a pipeline does with a batch left where it was.
# Afterwards the mail box must hold every message offered exactly once (by its title: some
# messages have no BID, so that a batch delivered twice would show), the import file must have
# been taken and no lock may stand.
# Says "skipped: ..." and ends with 0 where the mail box cannot run here.
#   DELIVERY_FEEDS (default 3), DELIVERY_BATCHES per feed (default 4), DELIVERY_SEED
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
feeds=${DELIVERY_FEEDS:-3}
batches=${DELIVERY_BATCHES:-4}
RANDOM=${DELIVERY_SEED:-$$}

skip() { echo "skipped: $*"; exit 0; }
fail() { echo "FAIL: $*"; exit 1; }

. tests/mailbox/daemon.sh
if ! why=$(mailbox_usable); then
  [ "$(id -u)" = 0 ] || skip "$why, and only root installs fbb, util-linux, iproute2 and perl"
  bash scripts/install-deps.sh fbb util-linux iproute2 perl
  why=$(mailbox_usable) || skip "$why"
fi

cmake --preset debug >/dev/null
cmake --build --preset debug --target mailfeed-deliver >/dev/null
deliver=$repo/build/debug/mailfeed_deliver/mailfeed-deliver

work=$(mktemp -d)
cleanup() { mailbox_stop; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mailbox_setup "$work/mailbox" mail.in
mailbox_start
import=$MAILBOX_IMPORT
lock=${import%.in}.lck

# The moments of the deliveries, in seconds from now. The daemon's passes start at the next
# three minutes of the clock: each feed delivers its first batch before the first pass, its
# second and third in the first 6 s of the first and the second pass (while the mail box reads
# what came before), the others at any moment before the third.
now=$(date +%s)
first_pass=$(( (now / 60 + 1) * 60 - now ))
last_moment=$(( first_pass + 120 ))
moment() {
  case $1 in
    1) echo $(( RANDOM % first_pass )) ;;
    2) echo $(( first_pass + RANDOM % 6 )) ;;
    3) echo $(( first_pass + 60 + RANDOM % 6 )) ;;
    *) echo $(( first_pass + 6 + RANDOM % 114 )) ;;
  esac
}

# One message: some with a BID, some without (the mail box makes one up), every title its own.
message() {
  local id=$1
  if (( RANDOM % 4 )); then printf 'SB ALL@NLD <PA3QRS $%s\r\n' "$id"; else printf 'SB ALL@NLD <PA3QRS\r\n'; fi
  printf 'Title %s\r\nText of %s, line 1\r\nline 2\r\n/EX\r\n' "$id" "$id"
}

# Delivers a batch until it is delivered: a killed delivery leaves it where it was. The first
# delivery of each feed's second batch is killed, the others a fourth of the time.
deliver_until_done() {
  local feed=$1 batch=$2 kill_first=$3 tries=0 status
  while [ -e "$batch" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 10 ] || { echo "not delivered in 10 tries: $batch" >> "$feed/failures"; return; }
    if { [ "$tries" = 1 ] && [ "$kill_first" = 1 ]; } || (( RANDOM % 4 == 0 )); then
      # A delivery waits 0.2 s once it has the lock, then writes: killed while it holds the
      # lock, or while it writes, renames, records or archives.
      "$deliver" --archive "$feed/done" "$batch" "$import" 2>> "$feed/log" &
      local pid=$!
      sleep "0.$(printf '%03d' $(( 100 + RANDOM % 150 )))"
      kill -KILL "$pid" 2>/dev/null || true
      status=0
      wait "$pid" 2>/dev/null || status=$?
      [ "$status" != 137 ] || echo "killed" >> "$feed/kills"
    else
      status=0
      "$deliver" --archive "$feed/done" "$batch" "$import" 2>> "$feed/log" || status=$?
      [ "$status" -eq 0 ] || echo "status $status for $batch" >> "$feed/failures"
    fi
  done
}

run_feed() {
  local n=$1 feed=$work/feed$1 b m count
  mkdir -p "$feed/done"
  : > "$feed/failures"
  local moments
  moments=$(for b in $(seq 1 "$batches"); do moment "$b"; done | sort -n)
  b=0
  for at in $moments; do
    b=$((b + 1))
    while [ "$(date +%s)" -lt $((now + at)) ]; do sleep 0.2; done
    count=$(( 8 + RANDOM % 25 ))
    # Written beside and renamed, as a tool hands its import file over.
    for m in $(seq 1 "$count"); do message "F${n}B${b}M$m"; done > "$feed/.batch$b.in"
    for m in $(seq 1 "$count"); do echo "F${n}B${b}M$m"; done >> "$feed/offered"
    mv "$feed/.batch$b.in" "$feed/batch$b.in"
    deliver_until_done "$feed" "$feed/batch$b.in" "$([ "$b" = 2 ] && echo 1 || echo 0)"
  done
}

echo "== $feeds feeds deliver $batches batches each over three passes of the mail box (about $((last_moment + 40)) s)"
start=$(date +%s)
pids=()
for n in $(seq 1 "$feeds"); do
  run_feed "$n" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

# The mail box's next pass takes what is left: nothing may block it.
deadline=$(( $(date +%s) + 150 ))
while [ -e "$import" ] || [ -e "$lock" ]; do
  kill -0 "$MAILBOX_PID" 2>/dev/null || fail "the mail box ended; its output: $(tail -n 20 "$work/mailbox/run.log")"
  [ "$(date +%s)" -lt "$deadline" ] ||
    fail "the mail box did not take its import file (import file $( [ -e "$import" ] && echo stands || echo gone), lock $( [ -e "$lock" ] && echo "stands: $(cat "$lock")" || echo gone))"
  sleep 0.5
done
sleep 1
mailbox_stop

cat "$work"/feed*/failures > "$work/failures"
[ -s "$work/failures" ] && fail "deliveries failed: $(head -n 5 "$work/failures")"
sort "$work"/feed*/offered > "$work/offered"
mailbox_held | cut -f 2 | sed 's/^Title //' | sort > "$work/held"
kills=$(cat "$work"/feed*/kills 2>/dev/null | wc -l)
behind=$(cat "$work"/feed*/log | grep -c ' not taken yet' || true)
doubled=$(uniq -d "$work/held" | wc -l)
echo "(took $(( $(date +%s) - start ))s: $(wc -l < "$work/offered") messages offered in $((feeds * batches)) batches," \
     "$kills deliveries killed, $behind delivered behind messages not taken yet;" \
     "the mail box holds $(wc -l < "$work/held"), $doubled twice)"
if ! diff "$work/offered" "$work/held" > "$work/diff"; then
  echo "FAIL: the mail box does not hold every message offered exactly once (< offered, > held):"
  head -n 20 "$work/diff"
  exit 1
fi
echo "delivery into the running mail box: every message offered held exactly once"
