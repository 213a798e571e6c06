#!/usr/bin/env bash
# The mail feed units under a real systemd, as a site runs them. The Debian package is built
# and installed into a container booted with systemd-nspawn on an overlay of this machine's
# root (the machine's own programs below, a scratch folder above that takes every write, a
# network of its own that holds only loopback), with the real mail box daemon (Debian's fbb)
# as the consumer of the import file. Inside, as an operator sets a site up: an exporter in the
# group mailfeed, the mail box's import folder given to the units by a drop-in, a feed's
# settings in /etc/mailfeed. Then:
#   - the path unit starts the feed's run when an export arrives;
#   - the timer, started by hand and moved to a moment just ahead by a drop-in, starts a run;
#   - a `systemctl stop` during a long conversion (a big export, the unit held to a small share
#     of the processor) ends every process of the run and delivers nothing;
#   - a run that fails starts mailfeed-failed@, whose line reaches the journal;
#   - each run leaves one line in the journal (journalctl -u), no more;
#   - the mail box holds every message of the runs that delivered exactly once, none of the
#     stopped one;
#   - the package made /etc/mailfeed, the sticky spool and the feed user's own state folders,
#     and ships the documentation and the manual page of mailfeed-run;
#   - one exporter can neither list the spool nor move or remove another's file, and a feed
#     with a folder and a group of its own keeps its export from the other exporters;
#   - an export written in place message by message is taken whole (SETTLE=), though the path
#     unit starts the run at its first close;
#   - an export that is a FIFO or a symbolic link to /dev/zero is refused at once (status 66),
#     nothing delivered, and the feed's next export is delivered;
#   - a run started as root refuses (status 77) and leaves no file of root's to the feed.
# Before the container: the service's exposure as systemd-analyze security rates it must stay
# below 5.0, and tmpfiles' age cleaning must keep the archive's record of delivered batches.
# Root only (a container, an overlay mount); says "skipped: ..." and ends with 0 where no
# container can be booted here. PACKAGE_BUILD_DIR chooses the build folder (default
# build/release); SYSTEMD_BOOT_WAIT bounds the boot in seconds (default 600).
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

skip() { echo "skipped: $*"; exit 0; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
section_failures=0
section() { echo "== $*"; section_failures=$failures; }
# ok TEXT: the section's verdict, said only when none of its checks failed.
ok() { [ "$failures" != "$section_failures" ] || echo "ok $*"; }

[ "$(id -u)" = 0 ] || skip "only root mounts an overlay and boots a container"
bash scripts/install-deps.sh systemd systemd-container fbb dpkg-dev util-linux iproute2 perl ||
  skip "systemd, systemd-container or fbb cannot be installed here"
command -v systemd-nspawn >/dev/null || skip "systemd-nspawn is not installed"
grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null ||
  skip "this kernel has no overlay file system"

scratch=$(mktemp -d /tmp/mailfeed-systemd.XXXXXX)
root=$scratch/root
nspawn_pid=
cleanup() {
  set +e
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    # systemd-nspawn shuts the container down in order on SIGTERM.
    kill -TERM "$nspawn_pid"
    for _ in $(seq 1 120); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.5; done
    kill -0 "$nspawn_pid" 2>/dev/null && kill -KILL "$nspawn_pid"
    wait "$nspawn_pid" 2>/dev/null
  fi
  if mountpoint -q "$root"; then umount "$root" 2>/dev/null || umount -l "$root"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

section "the service's exposure"
mkdir "$scratch/rate"
cp packaging/systemd/mailfeed@.service "$scratch/rate/mailfeed@x.service"
exposure=$(systemd-analyze security --offline=true "$scratch/rate/mailfeed@x.service" 2>&1 |
  sed -n 's/.*Overall exposure level for mailfeed@x.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || die "systemd-analyze security gave no exposure level"
if awk -v e="$exposure" 'BEGIN { exit !(e < 5.0) }'; then
  ok "systemd-analyze security rates mailfeed@.service $exposure (below 5.0)"
else
  fail "systemd-analyze security rates mailfeed@.service $exposure, want below 5.0"
fi

section "tmpfiles' age cleaning"
# The package's rules in a scratch root, aged by the modification time only (the change time
# of a file cannot be set back): what is older than 30 days goes, but for the record.
clean=$scratch/clean
mkdir -p "$clean/etc" "$clean/var/lib/mailfeed/host/archive" "$clean/var/lib/mailfeed/host/log"
printf 'mailfeed:x:990:990::/var/lib/mailfeed:/usr/sbin/nologin\n' > "$clean/etc/passwd"
printf 'mailfeed:x:990:\n' > "$clean/etc/group"
for f in archive/.delivered archive/batch-old.in log/old.log; do
  touch -d '40 days ago' "$clean/var/lib/mailfeed/host/$f"
done
touch "$clean/var/lib/mailfeed/host/log/new.log"
sed -E 's/ ([0-9]+d)$/ m:\1/' packaging/tmpfiles.conf > "$scratch/aged.conf"
systemd-tmpfiles --root="$clean" --clean "$scratch/aged.conf" 2>&1 || true
left=$(cd "$clean/var/lib/mailfeed/host" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./archive/.delivered ./log/new.log " ] ||
  fail "age cleaning left $left, want the record and the new log only"
ok "age cleaning removes old logs and archives, keeps archive/.delivered"

section "the package"
build=${PACKAGE_BUILD_DIR:-build/release}
case $build in /*) ;; *) build=$repo/$build ;; esac
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j 6 >/dev/null
(cd "$build" && cpack -G DEB -B "$scratch/packages" > "$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; die "cpack -G DEB"; }
debs=("$scratch"/packages/*.deb)
[ -f "${debs[0]}" ] || die "cpack made no .deb"

section "a container on an overlay of this machine's root"
mkdir "$scratch/upper" "$scratch/work" "$root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root" ||
  skip "no overlay of / can be mounted here"
# The container boots to basic.target: the journal, tmpfiles, timers and path units, none of
# the machine's own services (its mail server, its databases).
machine=mailfeed-stage-$$
boot_start=$(date +%s)
systemd-nspawn --boot --register=no --keep-unit --private-network --console=read-only \
  --machine="$machine" --directory="$root" systemd.unit=basic.target \
  > "$scratch/boot.log" 2>&1 < /dev/null &
nspawn_pid=$!
boot_wait=${SYSTEMD_BOOT_WAIT:-600}
leader=
while [ -z "$leader" ]; do
  kill -0 "$nspawn_pid" 2>/dev/null ||
    { tail -n 20 "$scratch/boot.log"; skip "systemd-nspawn cannot boot a container here"; }
  [ $(( $(date +%s) - boot_start )) -lt 60 ] || die "no container after 60 s: $(tail -n 5 "$scratch/boot.log")"
  for child in $(pgrep -P "$nspawn_pid" || true); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && leader=$child
  done
  sleep 0.2
done
# in_box COMMAND...: runs COMMAND inside the container, as root, bounded by BOX_WAIT seconds.
in_box() {
  timeout "${BOX_WAIT:-120}" nsenter --target "$leader" --all -- \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
state=$(BOX_WAIT=$boot_wait in_box systemctl is-system-running --wait 2>&1 || true)
case $state in
  running|degraded) ;;
  *) tail -n 30 "$scratch/boot.log"; die "the container did not boot in $boot_wait s: '$state'" ;;
esac
echo "(booted in $(( $(date +%s) - boot_start )) s: $state)"

section "installing the package and setting a site up"
cp "${debs[0]}" "$root/root/"
# This machine's dpkg may leave documentation out; the package's own is wanted here.
in_box dpkg --path-include='/usr/share/doc/mailfeed/*' -i "/root/$(basename "${debs[0]}")" \
  > "$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; die "dpkg -i in the container"; }
in_box systemctl daemon-reload
mode() { in_box stat -c '%a %U:%G' "$1" 2>&1; }
[ "$(mode /etc/mailfeed)" = "755 root:root" ] || fail "/etc/mailfeed after install: $(mode /etc/mailfeed)"
[ "$(mode /var/spool/mailfeed)" = "3730 mailfeed:mailfeed" ] ||
  fail "/var/spool/mailfeed after install: $(mode /var/spool/mailfeed), want 3730 mailfeed:mailfeed"
[ "$(mode /var/lib/mailfeed)" = "700 mailfeed:mailfeed" ] ||
  fail "/var/lib/mailfeed after install: $(mode /var/lib/mailfeed), want 700 mailfeed:mailfeed"
ok "the package made /etc/mailfeed, the sticky spool and /var/lib/mailfeed"
# The documentation as the package ships it: the README and every file of doc/.
doc=$root/usr/share/doc/mailfeed
[ -f "$doc/README.md" ] || fail "the package ships no README.md"
for page in doc/*.md; do
  [ -e "$page" ] || continue
  cmp -s "$page" "$doc/$page" || fail "the package does not ship $page as /usr/share/doc/mailfeed/$page"
done
ls "$root"/usr/share/man/man1/mailfeed-run.1* >/dev/null 2>&1 ||
  fail "the package ships no manual page mailfeed-run(1)"
ok "the package ships the README, doc/ and man mailfeed-run"

# The mail box: its folders in /srv/fbb, the import folder /srv/fbb/data/mail of the group
# ax25, the daemon run by systemd. Its own network namespace is the container's.
# (The container has a /tmp of its own: the helper goes in by a copy.)
cp tests/mailbox/daemon.sh "$root/root/mailbox-daemon.sh"
BOX_WAIT=120 in_box bash -c ". /root/mailbox-daemon.sh && mailbox_setup /srv/fbb mail.in" ||
  die "the mail box could not be set up in the container"
import=/srv/fbb/data/mail/mail.in
in_box groupadd --system ax25
in_box chgrp ax25 /srv/fbb/data/mail
in_box chmod 2775 /srv/fbb/data/mail
in_box systemd-run --quiet --unit=mailbox --property=WorkingDirectory=/srv/fbb/data \
  --setenv=FBBCONF=/srv/fbb/conf/fbb.conf /usr/sbin/xfbbd -n ||
  die "the mail box daemon could not be started"
# An exporter that may only drop files into the spool, and another feed's exporter.
in_box useradd --system --no-create-home --groups mailfeed exporter
in_box useradd --system --no-create-home --groups mailfeed intruder
# The site's drop-in for every feed, as the unit's comment tells.
mkdir -p "$root/etc/systemd/system/mailfeed@.service.d"
printf '[Service]\nSupplementaryGroups=ax25\nReadWritePaths=/srv/fbb/data/mail\n' \
  > "$root/etc/systemd/system/mailfeed@.service.d/site.conf"
for feed in host big; do
  printf 'TOOL=orifeed1\nIMPORT=%s\n' "$import" > "$root/etc/mailfeed/$feed.conf"
done
printf 'TOOL=nonsense\nIMPORT=%s\n' "$import" > "$root/etc/mailfeed/broken.conf"
# The stopped run's conversion is held to a tenth of a processor, so that it is long.
mkdir -p "$root/etc/systemd/system/mailfeed@big.service.d"
printf '[Service]\nCPUQuota=10%%\n' > "$root/etc/systemd/system/mailfeed@big.service.d/slow.conf"
in_box systemctl daemon-reload

# export_of PREFIX COUNT [FIRST]: a host export of COUNT messages titled "PREFIX N" from N =
# FIRST (default 1) on, each with its BID.
export_of() {
  awk -v p="$1" -v n="$2" -v f="${3:-1}" 'BEGIN { for (i = f; i < f + n; i++)
    printf "Msg: %d\r\nDate: 01-01-27 02:%02d\r\nFrom: PA3QRS\r\nTo  : ALL @ NLD\r\nBID : %s%d\r\nTitle: %s %d\r\nFrom: PA3QRS@PI8HGL.#NBO.NLD.EU\r\nTekst van bericht %d.\r\n/EX\r\n\r\n",
      i, i % 60, toupper(substr(p, 1, 2)), i, p, i, i }'
}
# drop FEED FILE: the exporter writes FILE beside the feed's export and renames it into place.
drop() {
  in_box runuser -u exporter -- sh -c \
    "cat > /var/spool/mailfeed/.$1.part && mv /var/spool/mailfeed/.$1.part /var/spool/mailfeed/$1.txt" < "$2"
}
# runs FEED: the lines mailfeed-run wrote into the journal for the feed's service.
runs() {
  in_box journalctl --no-pager -q -o cat -u "mailfeed@$1.service" SYSLOG_IDENTIFIER=mailfeed-run |
    grep -c . || true
}
# wait_runs FEED N: until N runs of FEED have ended (at most 180 s).
wait_runs() {
  local deadline=$(( $(date +%s) + 180 )) active
  while :; do
    active=$(in_box systemctl is-active "mailfeed@$1.service" || true)
    if [ "$(runs "$1")" -ge "$2" ] && [ "$active" != activating ] && [ "$active" != active ]; then
      return 0
    fi
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}
result() { in_box systemctl show -p Result --value "mailfeed@$1.service"; }

section "exporters in one spool"
# as USER COMMAND: a shell command as that user in the container.
as() { in_box runuser -u "$1" -- sh -c "$2" 2>/dev/null; }
as exporter 'echo mine > /var/spool/mailfeed/.mine.part' || fail "the exporter cannot write into the spool"
as intruder 'ls /var/spool/mailfeed >/dev/null' && fail "another feed's exporter lists the spool"
as intruder 'mv /var/spool/mailfeed/.mine.part /var/spool/mailfeed/.stolen' &&
  fail "another feed's exporter renamed the exporter's file"
as intruder 'rm -f /var/spool/mailfeed/.mine.part' || true
[ -e "$root/var/spool/mailfeed/.mine.part" ] || fail "another feed's exporter removed the exporter's file"
as intruder 'echo theirs > /var/spool/mailfeed/.theirs.part' || fail "the other exporter cannot write into the spool"
rm -f "$root"/var/spool/mailfeed/.mine.part "$root"/var/spool/mailfeed/.theirs.part
ok "an exporter can neither list the spool nor move or remove another's file"

section "the path unit on an export that arrives"
export_of "Pad" 6 > "$scratch/pad.txt"
in_box systemctl enable --now mailfeed@host.path >/dev/null 2>&1 ||
  die "mailfeed@host.path could not be enabled"
drop host "$scratch/pad.txt"
wait_runs host 1 || die "no run of mailfeed@host.service after its export arrived"
[ "$(result host)" = success ] || fail "the path unit's run: $(result host)"
in_box journalctl --no-pager -q -o cat -u mailfeed@host.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
[ ! -e "$root/var/spool/mailfeed/host.txt" ] || fail "the export is still in the spool"
ok "the export's arrival started a run that delivered it"
in_box systemctl disable --now mailfeed@host.path >/dev/null 2>&1

section "a feed with a folder and a group of its own"
in_box groupadd mailfeed-eigen
in_box usermod -a -G mailfeed-eigen exporter
in_box install -d -m 2770 -o mailfeed -g mailfeed-eigen /var/spool/mailfeed/eigen
printf 'TOOL=orifeed1\nEXPORT=/var/spool/mailfeed/eigen/eigen.txt\nIMPORT=%s\n' "$import" \
  > "$root/etc/mailfeed/eigen.conf"
mkdir -p "$root/etc/systemd/system/mailfeed@eigen.service.d" "$root/etc/systemd/system/mailfeed@eigen.path.d"
printf '[Service]\nSupplementaryGroups=mailfeed-eigen\n' \
  > "$root/etc/systemd/system/mailfeed@eigen.service.d/group.conf"
printf '[Path]\nPathChanged=\nPathChanged=/var/spool/mailfeed/eigen/eigen.txt\n' \
  > "$root/etc/systemd/system/mailfeed@eigen.path.d/folder.conf"
in_box systemctl daemon-reload
in_box systemctl enable --now mailfeed@eigen.path >/dev/null 2>&1 ||
  die "mailfeed@eigen.path could not be enabled"
export_of "Eigen" 3 > "$scratch/eigen.txt"
as exporter 'umask 027 && cat > /var/spool/mailfeed/eigen/.part && mv /var/spool/mailfeed/eigen/.part /var/spool/mailfeed/eigen/eigen.txt' \
  < "$scratch/eigen.txt" || fail "the exporter cannot write into its feed's folder"
as intruder 'ls /var/spool/mailfeed/eigen || cat /var/spool/mailfeed/eigen/eigen.txt' &&
  fail "another feed's exporter reads the feed's own folder"
wait_runs eigen 1 || die "no run of mailfeed@eigen.service after its export arrived"
[ "$(result eigen)" = success ] || fail "the run of the feed with its own folder: $(result eigen)"
in_box journalctl --no-pager -q -o cat -u mailfeed@eigen.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
in_box systemctl disable --now mailfeed@eigen.path >/dev/null 2>&1
ok "a feed's own folder and group keep its export from the other exporters, and its run delivers"

section "an export written in place"
# The exporter appends the messages one by one, 0.4 s apart, to the export itself: the path
# unit starts the run at the first close, and the run waits for the export to settle. The
# first run, by hand before the export, finds none: no error.
printf 'TOOL=orifeed1\nIMPORT=%s\nSETTLE=3\n' "$import" > "$root/etc/mailfeed/slow.conf"
in_box systemctl start mailfeed@slow.service || fail "a run of a feed without an export failed"
in_box systemctl enable --now mailfeed@slow.path >/dev/null 2>&1 ||
  die "mailfeed@slow.path could not be enabled"
for i in 1 2 3 4 5 6 7 8 9 10; do
  export_of "Ter plaatse" 1 "$i" > "$scratch/part"
  as exporter 'cat >> /var/spool/mailfeed/slow.txt' < "$scratch/part" ||
    fail "the exporter cannot write into the spool"
  sleep 0.4
done
wait_runs slow 2 || die "no run of mailfeed@slow.service after its export was written"
[ "$(result slow)" = success ] || fail "the run of the export written in place: $(result slow)"
in_box journalctl --no-pager -q -o cat -u mailfeed@slow.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
in_box systemctl disable --now mailfeed@slow.path >/dev/null 2>&1
ok "an export written in place is taken once it is whole"

section "an export that is no file"
# What an exporter of the group can put at the export path instead of a file: a FIFO (a run
# that read it would wait for ever) and a link to an endless device. Each run ends at once,
# failed with status 66, and moves the thing aside; the export after them is delivered.
printf 'TOOL=orifeed1\nIMPORT=%s\nSETTLE=0\n' "$import" > "$root/etc/mailfeed/odd.conf"
status() { in_box systemctl show -p ExecMainStatus --value "mailfeed@$1.service"; }
odd=0
for kind in fifo link; do
  case $kind in
    fifo) as exporter 'mkfifo -m 660 /var/spool/mailfeed/odd.txt' ;;
    link) as exporter 'ln -s /dev/zero /var/spool/mailfeed/odd.txt' ;;
  esac || fail "the exporter cannot make a $kind in the spool"
  in_box systemctl start mailfeed@odd.service 2>/dev/null && fail "the run of a $kind export succeeded"
  odd=$((odd + 1))
  wait_runs odd "$odd" || die "the run of a $kind export did not end"
  [ "$(status odd)" = 66 ] || fail "the run of a $kind export ended with $(status odd), want 66"
  in_box journalctl --no-pager -q -o cat -u mailfeed@odd.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
  [ ! -e "$root/var/spool/mailfeed/odd.txt" ] && [ ! -L "$root/var/spool/mailfeed/odd.txt" ] ||
    fail "the $kind is still at the export path"
done
export_of "Vreemd" 2 > "$scratch/vreemd.txt"
drop odd "$scratch/vreemd.txt"
in_box systemctl start mailfeed@odd.service || fail "the run after the refused exports failed"
in_box journalctl --no-pager -q -o cat -u mailfeed@odd.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
ok "a FIFO and a link to /dev/zero are refused at once, and the next export is delivered"

section "the timer, started by hand"
in_box systemctl start mailfeed@host.timer
next=$(in_box systemctl show -p NextElapseUSecRealtime --value mailfeed@host.timer)
case $next in *" 02:30:00"*) ;; *) fail "mailfeed@host.timer is next due at '$next', want 02:30" ;; esac
export_of "Tijd" 4 > "$scratch/tijd.txt"
drop host "$scratch/tijd.txt"
# The operator's drop-in moves the timer to a moment 5 seconds ahead of the container's clock.
mkdir -p "$root/etc/systemd/system/mailfeed@host.timer.d"
printf '[Timer]\nOnCalendar=\nOnCalendar=%s\n' "$(in_box date -d '5 seconds' '+%Y-%m-%d %H:%M:%S')" \
  > "$root/etc/systemd/system/mailfeed@host.timer.d/soon.conf"
in_box systemctl daemon-reload
in_box systemctl restart mailfeed@host.timer
wait_runs host 2 || die "the timer started no run in 180 s"
[ "$(result host)" = success ] || fail "the timer's run: $(result host)"
[ "$(in_box systemctl show -p LastTriggerUSec --value mailfeed@host.timer)" != n/a ] ||
  fail "mailfeed@host.timer says it never fired"
in_box journalctl --no-pager -q -o cat -u mailfeed@host.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
ok "the timer started a run that delivered the export"

section "a failed run and its OnFailure unit"
in_box systemctl start mailfeed@broken.service 2>/dev/null && fail "mailfeed@broken.service started well"
deadline=$(( $(date +%s) + 60 ))
until in_box journalctl --no-pager -q -o cat -t mailfeed | grep -q 'mailfeed@broken.service failed'; do
  [ "$(date +%s)" -lt "$deadline" ] || { fail "mailfeed-failed@ wrote no line for mailfeed@broken.service"; break; }
  sleep 0.5
done
[ "$(runs broken)" = 1 ] || fail "the failed run wrote $(runs broken) lines into the journal, want 1"
ok "the failed run started mailfeed-failed@, whose line is in the journal"

section "systemctl stop during a long conversion"
export_of "Groot" 1500000 > "$scratch/groot.txt"
drop big "$scratch/groot.txt"
in_box systemctl start --no-block mailfeed@big.service
deadline=$(( $(date +%s) + 120 ))
until in_box pgrep -x orifeed1 >/dev/null; do
  [ "$(date +%s)" -lt "$deadline" ] || die "orifeed1 did not start within 120 s"
  [ "$(in_box systemctl is-active mailfeed@big.service)" != inactive ] ||
    die "the big run ended before it could be stopped: $(in_box journalctl -q -o cat -u mailfeed@big.service | tail -n 2)"
  sleep 0.1
done
in_box systemctl stop mailfeed@big.service || fail "systemctl stop mailfeed@big.service"
in_box pgrep -x orifeed1 >/dev/null && fail "orifeed1 is still running after the stop"
wait_runs big 1 || fail "the stopped run wrote no line into the journal"
in_box journalctl --no-pager -q -o cat -u mailfeed@big.service SYSLOG_IDENTIFIER=mailfeed-run | tail -n 1
# The export is kept, whole, for the next run or the operator: in the spool beside its name,
# or in the feed's working folder.
kept=no
size=$(stat -c %s "$scratch/groot.txt")
for f in $(find "$root/var/spool/mailfeed" "$root/var/lib/mailfeed/big" -type f -size "${size}c"); do
  cmp -s "$f" "$scratch/groot.txt" && kept=yes
done
[ "$kept" = yes ] || fail "the stopped run kept no whole copy of its export"
ok "the stop ended the conversion and kept the export"

section "one journal line per run"
# Every run (invocation) of each feed's service: the lines mailfeed-run wrote in it.
for feed in host eigen slow odd big broken; do
  per_run=$(in_box journalctl --no-pager -q -o export -u "mailfeed@$feed.service" | awk '
    /^$/ { if (inv != "" && id == "mailfeed-run") lines[inv]++; if (inv != "") seen[inv] = 1
           inv = ""; id = ""; next }
    /^_SYSTEMD_INVOCATION_ID=/ || /^INVOCATION_ID=/ { inv = substr($0, index($0, "=") + 1) }
    /^SYSLOG_IDENTIFIER=/ { id = substr($0, 19) }
    END { if (inv != "" && id == "mailfeed-run") lines[inv]++; if (inv != "") seen[inv] = 1
          for (i in seen) printf "%d ", lines[i] + 0 }')
  want=$(case $feed in host | slow) echo "1 1 " ;; odd) echo "1 1 1 " ;; *) echo "1 " ;; esac)
  [ "$per_run" = "$want" ] || fail "mailfeed@$feed.service: lines per run '$per_run', want '$want'"
done
ok "each run wrote one line into the journal"

section "the feed's own folders"
[ "$(mode /var/lib/mailfeed/host)" = "700 mailfeed:mailfeed" ] ||
  fail "/var/lib/mailfeed/host: $(mode /var/lib/mailfeed/host), want 700 mailfeed:mailfeed"
open=$(in_box find /var/lib/mailfeed/host -mindepth 1 \( -type d -o -path '*/log/*' \) -perm /077 -printf '%m %P\n')
[ -z "$open" ] || fail "in /var/lib/mailfeed/host others may read: $open"
ok "the feed's working folder, its folders and logs are the feed user's alone"

section "a run started as root"
in_box /usr/lib/mailfeed/mailfeed-run host > "$scratch/root.out" 2>&1 && rc=0 || rc=$?
[ "$rc" = 77 ] || fail "mailfeed-run as root ended with $rc, want 77: $(cat "$scratch/root.out")"
grep -q 'runuser -u mailfeed' "$scratch/root.out" || fail "the refusal does not say how to run it: $(cat "$scratch/root.out")"
owned=$(in_box find /var/lib/mailfeed /var/spool/mailfeed -user root -printf '%P\n')
[ -z "$owned" ] || fail "files of root's in the feeds' folders: $owned"
in_box systemctl start mailfeed@host.service || fail "the feed's own run after the root one failed"
ok "a run as root refuses, says how to run it and leaves nothing of root's"

section "the mail box takes the import file"
deadline=$(( $(date +%s) + 150 ))
while [ -e "$root$import" ]; do
  [ "$(in_box systemctl is-active mailbox)" = active ] || die "the mail box daemon ended"
  [ "$(date +%s)" -lt "$deadline" ] || die "the mail box did not take $import in 150 s"
  sleep 1
done
sleep 2
held=$(MAILBOX_DIR=$root/srv/fbb bash -c ". tests/mailbox/daemon.sh && mailbox_held" | cut -f 2 | sort)
want=$( { for i in 1 2 3 4 5 6; do echo "Pad $i"; done; for i in 1 2 3 4; do echo "Tijd $i"; done
          for i in 1 2 3; do echo "Eigen $i"; done
          for i in 1 2 3 4 5 6 7 8 9 10; do echo "Ter plaatse $i"; done
          for i in 1 2; do echo "Vreemd $i"; done; } | sort)
if [ "$held" != "$want" ]; then
  fail "the mail box holds other messages than the runs delivered:"
  diff <(echo "$want") <(echo "$held") | head -n 10
else
  ok "the mail box holds each delivered message once, none of the stopped run"
fi

if [ "$failures" != 0 ]; then
  echo "== $failures systemd checks failed"
  exit 1
fi
echo "== the units behave under a real systemd as at a site"
