#!/usr/bin/env bash
# Builds release binaries and measures every converter against dd bs=512 (plain and with
# conv=fsync) and cat.
#
#   bash bench/run.sh            build, generate the inputs (once), measure, delete the outputs
#
# Settings from the environment:
#   BENCH_DIR   where inputs and outputs live (default /tmp/mailfeed-bench); about 1.1 GB
#   BENCH_RUNS  alternating timed runs per tool (default 7)
#   BENCH_TOOLS comma-separated tools to measure (default orifeed1,mirfeed1,inetfeed)
#   BENCH_KEEP  1 keeps the generated inputs for the next run (default 1); 0 deletes them
#   BENCH_SKIP_CALLGRIND  1 leaves out the valgrind figures
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/mailfeed-bench}
runs=${BENCH_RUNS:-7}
tools=${BENCH_TOOLS:-orifeed1,mirfeed1,inetfeed}
keep=${BENCH_KEEP:-1}
build=$root/build/bench-release

mkdir -p "$root/build"
echo "== build ($build)"
# STRING keeps drive_c relative, so C:\MAIL is drive_c/MAIL in each run folder.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILFEED_TESTS=OFF \
  -DMAILFEED_BENCH=ON -DDRIVE_C_DIR:STRING=drive_c > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
for tool in ${tools//,/ } line_floor; do
  cmake --build "$build" --target "$tool" > "$build.build.log" 2>&1 ||
    { cat "$build.build.log"; exit 1; }
done

mkdir -p "$work"
# Inputs are made again when the generator changes.
stamp=$(sha1sum "$root/bench/generate.py" | cut -c1-12)
echo "== inputs ($work, generator $stamp)"
for kind in export inet; do
  for size in 5M 20M 200M; do
    file=$work/$kind-$size.txt
    if [ ! -f "$file" ] || [ "$(cat "$file.stamp" 2>/dev/null)" != "$stamp" ]; then
      python3 "$root/bench/generate.py" "$kind" "$size" "$file" --seed 7
      echo "$stamp" > "$file.stamp"
    fi
  done
done
ls -l "$work"/*.txt | awk '{printf "  %-40s %12d bytes\n", $9, $5}'

echo "== machine"
echo "  date     $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "  cores    $(nproc)"
echo "  cpu      $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "  compiler $(g++ --version | head -1)"
echo "  commit   $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- common orifeed1 mirfeed1 inetfeed || echo ' (+ changes not committed)')"

skip=()
[ "${BENCH_SKIP_CALLGRIND:-0}" = 1 ] && skip=(--skip-callgrind)
python3 "$root/bench/measure.py" --bin-dir "$build" --work "$work" --runs "$runs" \
  --tools "$tools" "${skip[@]}"

# The outputs are as large as the inputs; only the inputs are worth keeping.
rm -rf "$work"/run-*
[ "$keep" = 1 ] || rm -f "$work"/*.txt "$work"/*.stamp
