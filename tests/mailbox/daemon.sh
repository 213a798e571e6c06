# The real mail box running as a daemon, as at a site: sourced by the tests that deliver into it.
# It builds a throwaway instance of the daemon of Debian's package fbb (xfbbd) in a folder of its
# own, starts it in a network namespace that holds only a loopback interface, and leaves it to
# take its import file at its own passes until mailbox_stop. Nothing outside the folder is touched.
#
#   mailbox_setup DIR [IMPORT]   the instance in DIR; IMPORT is the import file's name in
#                                DIR/data/mail (default mail.in); sets MAILBOX_IMPORT
#   mailbox_start                starts the daemon (sets MAILBOX_PID); ends 1 when it cannot
#   mailbox_stop                 stops the daemon and every process it started
#   mailbox_held                 one line per message held: BID, a tab, the title
#   mailbox_fields FIELD...      one line per message held: the FIELDs (kind, route, sender,
#                                to, bid, title) with a tab between them
#   mailbox_usable               0 when the daemon can run here, else says why on stdout
# Needs: fbb, util-linux (unshare, setsid), iproute2 (ip), perl; root or user namespaces.

MAILBOX_XFBBD=/usr/sbin/xfbbd
MAILBOX_PID=

mailbox_usable() {
  [ -x "$MAILBOX_XFBBD" ] && [ -d /etc/ax25/fbb/lang ] || { echo "fbb is not installed"; return 1; }
  local t
  for t in unshare setsid ip perl; do
    command -v "$t" >/dev/null 2>&1 || { echo "'$t' is not on PATH"; return 1; }
  done
  (mailbox_ns true) 2>/dev/null || { echo "no network namespace can be made here"; return 1; }
}

# Replaces the shell with a command in a new network namespace with its loopback interface up;
# each step execs, so the command keeps the pid of the shell.
mailbox_ns() {
  local ns=(unshare -n)
  [ "$(id -u)" -eq 0 ] || ns=(unshare -r -n)
  exec "${ns[@]}" sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
}

mailbox_setup() {
  MAILBOX_DIR=$1
  local name=${2:-mail.in} sys=/etc/ax25/fbb c d n
  c=$MAILBOX_DIR/conf d=$MAILBOX_DIR/data
  MAILBOX_IMPORT=$d/mail/$name
  mkdir -p "$c/lang" "$c/fwd" "$d/log" "$d/wp" "$d/sat" "$d/oldmail" "$d/fbbdos/yapp" "$d/docs"
  for n in 0 1 2 3 4 5 6 7 8 9; do mkdir -p "$d/mail/mail$n" "$d/binmail/mail$n"; done
  cp "$sys"/lang/* "$c/lang/"
  cp "$sys/langue.sys" "$sys/passwd.sys" "$sys/themes.sys" "$sys/redist.sys" "$sys/cron.sys" "$c/"
  cat > "$c/fbb.conf" <<CONF
version = FBB7.0.11
callsign = X0BBS.LOC.TEST
ssid = 1
qraloc = JJ00AA
city = Nowhere
name = Test
sysop = X0OP
data = $d
config = $c
messages = $d/mail
compressed = $d/binmail
fbbdos = *,*,$d/fbbdos,*,*,*,*,*
yapp = $d/fbbdos/yapp
docs = $d/docs
import = $MAILBOX_IMPORT
logs = OK
test = NO
warning = 0
CONF
  # The daemon runs its channels, the import among them, only while one real port is valid:
  # a telnet port on the namespace's own loopback interface.
  cat > "$c/port.sys" <<'CONF'
# FBB7.0.11
#Ports TNCs
 1     1
#Com Interface Address    Baud(=TCP port)
 1   9         127.0.0.1  6300
#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq
 0   0    0   0      0     0     0     0      00/01   ---- File-fwd.
 1   1    1   0      250   2     1     10     00/60   TU   Telnet
# End of file.
CONF
  { echo "# no forward partners"; for n in $(seq 1 80); do printf '%02d \n' "$n"; done; } > "$c/bbs.sys"
  for n in forward swapp reject protect; do printf '#\n' > "$c/$n.sys"; done
  # A fresh instance asks "Creating file ... (Y/N) ?" for each data file it lacks; it reads its
  # answers in large chunks, so only an endless "yes" serves. Exit status 2 is a set-up done.
  local rc=0
  (cd "$d" && yes Y 2>/dev/null | FBBCONF=$c/fbb.conf timeout 60 \
      bash -c "$(declare -f mailbox_ns); mailbox_ns $MAILBOX_XFBBD -i" \
      2>&1 | head -c 1000000 > "$MAILBOX_DIR/init.log"; exit "${PIPESTATUS[1]}") || rc=$?
  rm -f "$d/ERROR.SYS"
  [ "$rc" -eq 2 ] || { echo "mailbox: set-up failed (xfbbd -i: $rc)" >&2; tail -n 20 "$MAILBOX_DIR/init.log" >&2; return 1; }
}

mailbox_start() {
  local d=$MAILBOX_DIR/data
  # setsid makes the daemon the leader of a session of its own (unshare and sh exec), so $!
  # is its pid and its sid: whatever it forks carries that sid. Its files are capped at 20 MB.
  (cd "$d" && ulimit -f 20480 && export FBBCONF=$MAILBOX_DIR/conf/fbb.conf &&
      exec setsid bash -c "$(declare -f mailbox_ns); mailbox_ns $MAILBOX_XFBBD -n") \
      > "$MAILBOX_DIR/run.log" 2>&1 < /dev/null &
  MAILBOX_PID=$!
  sleep 0.5
  kill -0 "$MAILBOX_PID" 2>/dev/null || { echo "mailbox: the daemon ended at its start" >&2; tail -n 20 "$MAILBOX_DIR/run.log" >&2; return 1; }
}

mailbox_stop() {
  [ -n "$MAILBOX_PID" ] || return 0
  local pid=$MAILBOX_PID i left
  MAILBOX_PID=
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    ! kill -0 "$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  for left in $(ps -e -o pid=,sid= | awk -v s="$pid" '$2 == s { print $1 }'); do
    kill -KILL "$left" 2>/dev/null || true
  done
  return 0
}

# The messages in the mail box's directory file DIRMES.SYS, one line each, the FIELDs asked for
# with a tab between them. Records of 222 bytes on a 64-bit machine, record 0 the header, C
# strings: the kind at byte 0 (1 byte), the route at 33 (41), the sender at 74 (7), the
# addressee at 81 (7), the BID at 88 (13), the title at 101 (61).
mailbox_fields() {
  perl -e '
    my %at = (kind => [0, 1], route => [33, 41], sender => [74, 7], to => [81, 7],
              bid => [88, 13], title => [101, 61]);
    my $file = shift @ARGV;
    for (@ARGV) { exists $at{$_} or die "mailbox_fields: no field $_\n" }
    open(my $f, "<:raw", $file) or exit 0;
    local $/; my $all = <$f>;
    sub cstr { my ($s) = @_; $s =~ s/\0.*//s; $s }
    for (my $o = 222; $o + 222 <= length $all; $o += 222) {
      my $r = substr($all, $o, 222);
      next if substr($r, 0, 1) eq "\0";
      print join("\t", map { cstr(substr($r, $at{$_}[0], $at{$_}[1])) } @ARGV), "\n";
    }' "$MAILBOX_DIR/data/dirmes.sys" "$@"
}

mailbox_held() { mailbox_fields bid title; }
