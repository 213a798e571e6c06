# shellcheck shell=bash
# A private instance of Debian's Postfix for a stage: sourced by a stage that runs as root in a
# mount and network namespace of its own (unshare -m -n, loopback up), so that the instance
# listens on the namespace's 127.0.0.1 only and the copy of /etc/postfix it mounts is seen by
# nothing else. Mail for the test domains lands in one mbox file per domain.
#
#   postfix_setup DIR DOMAIN...   the instance in DIR; sets POSTFIX_CONF (its MAIL_CONFIG)
#   postfix_start / postfix_stop  the instance's master
#   postfix_mbox DOMAIN           the mbox file that mail for DOMAIN lands in
#   postfix_idle SECONDS          waits until the queue is empty (0), or gives up (1)
#   postfix_pipe DOMAIN USER ARGV...  mail for DOMAIN handed to a pipe service running ARGV
# Needs: postfix, util-linux (mount); root.

postfix_setup() {
  POSTFIX_DIR=$1
  shift
  POSTFIX_CONF=$POSTFIX_DIR/conf
  local q=$POSTFIX_DIR/queue d domains="" map=""
  mkdir -p "$POSTFIX_CONF" "$q" "$POSTFIX_DIR/data" "$POSTFIX_DIR/mail"
  for d in "$@"; do
    domains="$domains $d"
    map="$map@$d $d.mbox"$'\n'
  done
  printf '%s' "$map" > "$POSTFIX_CONF/vmailbox"
  chown -R nobody:nogroup "$POSTFIX_DIR/mail"
  cat > "$POSTFIX_CONF/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $q
data_directory = $POSTFIX_DIR/data
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
mail_owner = postfix
setgid_group = postdrop
myhostname = mta.test
mydomain = mta.test
myorigin = mta.test
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
relayhost =
maillog_file = $POSTFIX_DIR/maillog
maillog_file_prefixes = $POSTFIX_DIR
virtual_mailbox_domains =$domains
virtual_mailbox_base = $POSTFIX_DIR/mail
virtual_mailbox_maps = texthash:$POSTFIX_CONF/vmailbox
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534
queue_run_delay = 2s
minimal_backoff_time = 2s
maximal_backoff_time = 4s
CONF
  # No chroot: the instance's files are where the configuration says.
  awk '/^[a-z]/ && NF >= 8 && $5 == "y" { $5 = "n" } { print }' /etc/postfix/master.cf > "$POSTFIX_CONF/master.cf"
  # A user other than root may name this configuration only when the default one lists it:
  # a copy of /etc/postfix, mounted over it in this mount namespace alone.
  mkdir -p "$POSTFIX_DIR/etc"
  cp -a /etc/postfix/. "$POSTFIX_DIR/etc/"
  echo "alternate_config_directories = $POSTFIX_CONF" >> "$POSTFIX_DIR/etc/main.cf"
  mount --bind "$POSTFIX_DIR/etc" /etc/postfix
  postfix -c "$POSTFIX_CONF" set-permissions >/dev/null 2>&1 || true
  postfix -c "$POSTFIX_CONF" check 2>&1 || { tail -n 20 "$POSTFIX_DIR/maillog" 2>/dev/null; return 1; }
}

postfix_start() { postfix -c "$POSTFIX_CONF" start >/dev/null 2>&1; }
postfix_stop() { postfix -c "$POSTFIX_CONF" stop >/dev/null 2>&1 || true; }
postfix_mbox() { echo "$POSTFIX_DIR/mail/$1.mbox"; }

postfix_idle() {
  local _
  for _ in $(seq 1 $(( $1 * 5 ))); do
    [ -z "$(find "$POSTFIX_DIR/queue/maildrop" "$POSTFIX_DIR/queue/incoming" "$POSTFIX_DIR/queue/active" \
              "$POSTFIX_DIR/queue/deferred" -type f 2>/dev/null | head -1)" ] && return 0
    sleep 0.2
  done
  return 1
}

# postfix_pipe DOMAIN USER ARGV...: mail for DOMAIN (one recipient a call) goes to a pipe(8)
# service that runs ARGV as USER, ${sender} and ${recipient} filled in; before postfix_start.
postfix_pipe() {
  local domain=$1 user=$2
  shift 2
  postconf -c "$POSTFIX_CONF" -e "relay_domains = $domain" \
    "transport_maps = inline:{ $domain=mailfeed: }" "mailfeed_destination_recipient_limit = 1"
  {
    echo "mailfeed  unix  -       n       n       -       -       pipe"
    echo "  flags=DRXhq user=$user argv=$*"
  } >> "$POSTFIX_CONF/master.cf"
}
