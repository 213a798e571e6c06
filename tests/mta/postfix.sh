# shellcheck shell=bash disable=SC2016,SC2034
# A private Postfix on the loopback, as a site's mail server: sourced by the tests that send it
# mail by SMTP or hand it mail by its sendmail. Its configuration, queue and mail stand in a
# folder of its own; it runs in the network namespace of the caller (postfix_enter makes one
# that holds only a loopback interface), listens on 127.0.0.1 only, hands one mail domain to a
# pipe(8) service, and keeps the mail of each local domain (bounces among it) in an mbox file
# of its own. Nothing outside the folder is touched but, with postfix_open, /etc/postfix in the
# caller's own mount namespace; every wait is bounded.
#
#   postfix_usable                   0 when it can run here, else says why on stdout
#   postfix_enter COMMAND...         replaces the shell with COMMAND in new mount and network
#                                    namespaces with the loopback up (already inside: runs it)
#   postfix_setup DIR DOMAIN USER ARGV...
#                                    the instance in DIR: mail for DOMAIN goes, one recipient a
#                                    call, to `pipe ... user=USER argv=ARGV` (${sender} and
#                                    ${recipient} as pipe(8) fills them in); mail for
#                                    POSTFIX_LOCAL_DOMAIN (local.test) lands in POSTFIX_MBOX
#   postfix_local DOMAIN...          mail for each DOMAIN lands too, in postfix_mbox DOMAIN
#   postfix_mbox DOMAIN              the mbox file that mail for a local DOMAIN lands in
#   postfix_set 'NAME = VALUE'...   more settings of main.cf (before postfix_start)
#   postfix_open                     lets a user other than root hand it mail by its sendmail
#                                    with MAIL_CONFIG=$POSTFIX_DIR/conf (needs the mount
#                                    namespace of postfix_enter)
#   postfix_start                    starts it and waits until it answers SMTP
#   postfix_stop                     stops it (and undoes postfix_open)
#   postfix_send FROM RCPT... < MAIL one mail by SMTP; 0 when the server accepted it, else the
#                                    server's answer on stdout
#   postfix_queue_empty SECONDS      waits until the queue is empty; 1 when it is not in time
#   postfix_flush                    tries the deferred mail again now
#   postfix_wait_log PATTERN SECONDS waits for a line of its log matching the extended regular
#                                    expression; 1 when none came in time
# Needs: postfix, util-linux (unshare, mount), iproute2 (ip), python3; root.

POSTFIX_DIR=
POSTFIX_LOCAL_DOMAIN=local.test
POSTFIX_MBOX=
POSTFIX_RUNNING=
POSTFIX_OPENED=

postfix_usable() {
  [ "$(id -u)" = 0 ] || { echo "a private Postfix needs root"; return 1; }
  [ -x /usr/sbin/postfix ] || { echo "postfix is not installed"; return 1; }
  local t
  for t in unshare ip python3 postconf; do
    command -v "$t" >/dev/null 2>&1 || { echo "'$t' is not on PATH"; return 1; }
  done
  unshare -m -n true 2>/dev/null || { echo "no network namespace can be made here"; return 1; }
}

postfix_enter() {
  if [ -n "${POSTFIX_NAMESPACE:-}" ]; then
    exec "$@"
  fi
  POSTFIX_NAMESPACE=1 exec unshare -m -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
}

postfix_setup() {
  POSTFIX_DIR=$1
  local domain=$2 user=$3
  shift 3
  local c=$POSTFIX_DIR/conf
  POSTFIX_MBOX=$(postfix_mbox "$POSTFIX_LOCAL_DOMAIN")
  mkdir -p "$c" "$POSTFIX_DIR/queue" "$POSTFIX_DIR/data" "$POSTFIX_DIR/mail"
  chown postfix "$POSTFIX_DIR/data"
  chown nobody "$POSTFIX_DIR/mail"
  printf '@%s %s\n' "$POSTFIX_LOCAL_DOMAIN" "${POSTFIX_MBOX##*/}" > "$c/local_mailboxes"
  cat > "$c/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $POSTFIX_DIR/queue
data_directory = $POSTFIX_DIR/data
maillog_file = $POSTFIX_DIR/maillog
maillog_file_prefixes = $POSTFIX_DIR
myhostname = mx.$domain
mydomain = $domain
myorigin = \$myhostname
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_recipient_restrictions = permit_mynetworks, reject_unauth_destination
relay_domains = $domain
transport_maps = inline:{ $domain=mailfeed: }
mailfeed_destination_recipient_limit = 1
virtual_mailbox_domains = $POSTFIX_LOCAL_DOMAIN
virtual_mailbox_base = $POSTFIX_DIR/mail
virtual_mailbox_maps = texthash:$c/local_mailboxes
virtual_uid_maps = static:$(id -u nobody)
virtual_gid_maps = static:$(id -g nobody)
alias_maps =
alias_database =
local_recipient_maps =
biff = no
smtputf8_enable = no
smtp_host_lookup = native
smtpd_peername_lookup = no
delay_warning_time = 0
queue_run_delay = 2s
minimal_backoff_time = 2s
maximal_backoff_time = 4s
maximal_queue_lifetime = 1h
bounce_queue_lifetime = 1h
CONF
  # Debian's services, none in a chroot (the folder has no copy of the system's files), and
  # the postlog service that writes maillog_file.
  awk '/^[a-z]/ && NF >= 8 && $2 ~ /^(inet|unix|unix-dgram|fifo|pass)$/ { $5 = "n" } { print }' \
    /etc/postfix/master.cf > "$c/master.cf"
  grep -q '^postlog ' "$c/master.cf" ||
    echo 'postlog   unix-dgram n  -       n       -       1       postlogd' >> "$c/master.cf"
  sed -i 's/^smtp\( *\)inet/127.0.0.1:smtp\1inet/' "$c/master.cf"
  {
    echo "mailfeed  unix  -       n       n       -       -       pipe"
    echo "  flags=DRXhq user=$user argv=$*"
  } >> "$c/master.cf"
  postfix -c "$c" check 2>&1 | grep -v 'warning: .*symlink leaves directory' >&2 || true
}

postfix_local() {
  local d domains
  domains=$(postconf -c "$POSTFIX_DIR/conf" -h virtual_mailbox_domains)
  for d in "$@"; do
    domains="$domains $d"
    printf '@%s %s\n' "$d" "$d.mbox" >> "$POSTFIX_DIR/conf/local_mailboxes"
  done
  postconf -c "$POSTFIX_DIR/conf" -e "virtual_mailbox_domains = $domains"
}

postfix_mbox() { echo "$POSTFIX_DIR/mail/$1.mbox"; }

postfix_set() {
  local setting
  for setting in "$@"; do postconf -c "$POSTFIX_DIR/conf" -e "$setting"; done
}

# Postfix takes a configuration other than its default one from a user other than root only
# when the default one lists it: a copy of /etc/postfix that does, mounted over it in this
# mount namespace alone. The queue gets the owners and modes that postdrop needs.
postfix_open() {
  [ -n "${POSTFIX_NAMESPACE:-}" ] || { echo "postfix_open: only inside postfix_enter" >&2; return 1; }
  local etc=$POSTFIX_DIR/etc
  mkdir -p "$etc"
  cp -a /etc/postfix/. "$etc/"
  echo "alternate_config_directories = $POSTFIX_DIR/conf" >> "$etc/main.cf"
  mount --make-rprivate /
  mount --bind "$etc" /etc/postfix
  POSTFIX_OPENED=1
  postfix -c "$POSTFIX_DIR/conf" set-permissions >/dev/null 2>&1 || true
}

postfix_start() {
  postfix -c "$POSTFIX_DIR/conf" start >/dev/null 2>&1 || {
    echo "postfix: start failed" >&2
    tail -n 20 "$POSTFIX_DIR/maillog" >&2 2>/dev/null
    return 1
  }
  POSTFIX_RUNNING=1
  local i
  for i in $(seq 1 50); do
    python3 -c 'import socket; socket.create_connection(("127.0.0.1", 25), 1).close()' \
      2>/dev/null && return 0
    sleep 0.2
  done
  echo "postfix: no answer on 127.0.0.1:25 after 10 s" >&2
  return 1
}

postfix_close() {
  [ -n "$POSTFIX_OPENED" ] || return 0
  POSTFIX_OPENED=
  umount /etc/postfix 2>/dev/null || true
}

postfix_stop() {
  [ -n "$POSTFIX_RUNNING" ] || { postfix_close; return 0; }
  POSTFIX_RUNNING=
  timeout 30 postfix -c "$POSTFIX_DIR/conf" stop >/dev/null 2>&1 || true
  # A master that did not stop in time is ended by the pid it wrote.
  local pid
  pid=$(tr -d ' ' < "$POSTFIX_DIR/queue/pid/master.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  postfix_close
  return 0
}

# The mail comes on standard input: the program goes by -c, not by a here-document.
postfix_send() {
  local from=$1
  shift
  timeout 60 python3 -c '
import smtplib, sys
mail = sys.stdin.buffer.read()
try:
    with smtplib.SMTP("127.0.0.1", 25, timeout=30) as s:
        refused = s.sendmail(sys.argv[1], sys.argv[2:], mail)
    if refused:
        print(refused)
        sys.exit(1)
except (smtplib.SMTPException, OSError) as e:
    print(e)
    sys.exit(1)
' "$from" "$@"
}

postfix_queue_empty() {
  local deadline=$(( $(date +%s) + $1 ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    postqueue -c "$POSTFIX_DIR/conf" -p 2>/dev/null | grep -q 'Mail queue is empty' && return 0
    sleep 0.5
  done
  return 1
}

postfix_flush() { postqueue -c "$POSTFIX_DIR/conf" -f >/dev/null 2>&1 || true; }

postfix_wait_log() {
  local deadline=$(( $(date +%s) + $2 ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    grep -Eq -- "$1" "$POSTFIX_DIR/maillog" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}
