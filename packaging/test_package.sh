#!/usr/bin/env bash
# Builds the release preset, makes the Debian package with CPack and proves it the way an
# operator uses it: installed with dpkg into a scratch root, each tool run from there on its
# sample (the import file must equal the sample's .expected file byte for byte), the manual
# pages read by man, the systemd units verified, the units' mailfeed-run run as the service runs
# it on a scratch mail box folder and the result fed to the real mail box, lintian's verdict on
# the package, and the package removed again with nothing left behind but the user and folders
# it made for the units. `cmake --install` is checked too. As root with CI=true (or
# MAILFEED_INSTALL_ON_MACHINE=1) the package is also installed on the machine itself, a tool is
# run from the PATH and the package is purged (the user mailfeed and its folders stay there).
#
#   bash packaging/test_package.sh                    # the checks
#   bash packaging/test_package.sh --update-samples   # rewrite samples/*.expected from the tools
#
# PACKAGE_BUILD_DIR chooses the build folder (default build/release, the release preset's).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

update_samples=no
[ "${1:-}" = --update-samples ] && update_samples=yes

bash scripts/install-deps.sh dpkg-dev file man-db gzip lintian
# systemd-analyze verifies the units; the check goes on without it where it cannot be had.
command -v systemd-analyze >/dev/null || bash scripts/install-deps.sh systemd ||
  echo "(systemd could not be installed here)"

build=${PACKAGE_BUILD_DIR:-build/release}
case $build in /*) ;; *) build=$source_dir/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)

scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok $*"; }

echo "== release build in $build"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

echo "== cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/orifeed1 bin/mirfeed1 bin/inetfeed bin/mailfeed-check bin/mailfeed-deliver \
         share/man/man1/orifeed1.1.gz share/man/man1/mirfeed1.1.gz share/man/man1/inetfeed.1.gz \
         share/man/man1/mailfeed-check.1.gz share/man/man1/mailfeed-deliver.1.gz \
         share/man/man1/mailfeed-run.1.gz lib/mailfeed/mailfeed-run \
         lib/systemd/system/mailfeed@.service lib/sysusers.d/mailfeed.conf \
         lib/tmpfiles.d/mailfeed.conf; do
  [ -e "$scratch/prefix/$f" ] || fail "cmake --install did not put $f under the prefix"
done
grep -qxF "ExecStart=$scratch/prefix/lib/mailfeed/mailfeed-run %i" \
  "$scratch/prefix/lib/systemd/system/mailfeed@.service" ||
  fail "the installed mailfeed@.service does not start the prefix's mailfeed-run"
ok "cmake --install puts the programs, their pages and the units under the prefix"

echo "== cpack -G DEB"
packages=$build/packages
rm -rf "$packages"
(cd "$build" && cpack -G DEB -B "$packages" > "$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
grep -i 'warning' "$scratch/cpack.log" && fail "cpack warned (above)"
shopt -s nullglob
debs=("$packages"/*.deb)
shopt -u nullglob
[ ${#debs[@]} = 1 ] || { echo "FAIL: want one .deb in $packages, found ${#debs[@]}"; exit 1; }
deb=${debs[0]}
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
project_version=$(sed -nE 's/^project\(mailfeed VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
[ "$name" = mailfeed ] || fail "package name is $name"
[ "$version" = "$project_version" ] || fail "package version $version, project $project_version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "architecture $(dpkg-deb -f "$deb" Architecture), machine $(dpkg --print-architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in *libc6*libstdc++6*) ;; *) fail "Depends lacks libc6 or libstdc++6: $depends" ;; esac
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/orifeed1 ./usr/bin/mirfeed1 ./usr/bin/inetfeed ./usr/bin/mailfeed-check \
         ./usr/bin/mailfeed-deliver ./usr/share/man/man1/orifeed1.1.gz \
         ./usr/share/man/man1/mirfeed1.1.gz ./usr/share/man/man1/inetfeed.1.gz \
         ./usr/share/man/man1/mailfeed-check.1.gz ./usr/share/man/man1/mailfeed-deliver.1.gz \
         ./usr/share/man/man1/mailfeed-run.1.gz ./usr/share/doc/mailfeed/examples/export.txt \
         ./usr/share/doc/mailfeed/examples/export.expected \
         ./usr/share/doc/mailfeed/copyright ./usr/share/doc/mailfeed/changelog.gz \
         ./usr/share/doc/mailfeed/examples/feed.conf ./usr/lib/mailfeed/mailfeed-run \
         ./usr/share/doc/mailfeed/README.md ./usr/share/doc/mailfeed/doc/mailfeed-run.md \
         ./usr/share/doc/mailfeed/doc/pipeline.md ./usr/share/doc/mailfeed/doc/security.md \
         ./usr/lib/systemd/system/mailfeed@.service ./usr/lib/systemd/system/mailfeed@.path \
         ./usr/lib/systemd/system/mailfeed@.timer \
         ./usr/lib/systemd/system/mailfeed-failed@.service \
         ./usr/lib/sysusers.d/mailfeed.conf ./usr/lib/tmpfiles.d/mailfeed.conf; do
  grep -qxF "$f" <<<"$listing" || fail "the package lacks $f"
done
ok "$(basename "$deb"): $name $version, Depends: $depends"

echo "== what the package says of itself"
meta=$scratch/meta
dpkg-deb -x "$deb" "$meta"
doc=$meta/usr/share/doc/mailfeed
maintainer=$(sed -n 's/^MAILFEED_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
  fail "Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', the setting MAILFEED_MAINTAINER '$maintainer'"
for program in "$meta"/usr/bin/*; do
  case $(file -b "$program") in
    *", stripped"*) ;;
    *) fail "usr/bin/$(basename "$program") is not stripped: $(file -b "$program")" ;;
  esac
done
# The licence text of the copyright file, indent and "." lines undone, is that of LICENSE.
[ "$(head -1 "$doc/copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright is not in the machine-readable form"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright names no Expat (MIT) licence"
sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//' > "$scratch/licence"
sed -n '/^Permission is hereby granted/,$p' LICENSE | cmp -s - "$scratch/licence" ||
  fail "the licence text in copyright is not that of LICENSE"
changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "changelog.gz is of version $changelog_version, the package $version"
ok "Maintainer from MAILFEED_MAINTAINER, stripped programs, copyright of LICENSE, changelog.gz"

echo "== lintian"
# Errors and warnings fail; the informational tags left are listed in the README.
if lintian --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1; then
  ok "lintian: no error or warning"
else
  cat "$scratch/lintian.log"
  fail "lintian found errors or warnings (above)"
fi

echo "== the systemd units"
units=$meta/usr/lib/systemd/system
if command -v systemd-analyze >/dev/null; then
  # verify wants the programs the units start to exist: here the packaged ones. It only warns
  # of a setting it cannot read, so any word from it fails.
  mkdir "$scratch/units"
  for unit in "$units"/*; do
    sed "s|^ExecStart=/usr/lib/mailfeed/|ExecStart=$meta/usr/lib/mailfeed/|" "$unit" \
      > "$scratch/units/$(basename "$unit")"
  done
  if systemd-analyze verify --man=no "$scratch/units/mailfeed@host.service" \
       "$scratch/units/mailfeed@host.path" "$scratch/units/mailfeed@host.timer" \
       "$scratch/units/mailfeed-failed@mailfeed@host.service.service" \
       > "$scratch/verify.log" 2>&1 && [ ! -s "$scratch/verify.log" ]; then
    ok "systemd-analyze verify accepts mailfeed@.service, .path, .timer and mailfeed-failed@.service"
  else
    cat "$scratch/verify.log"
    fail "systemd-analyze verify refused the units (above)"
  fi
else
  echo "(systemd-analyze is not installed here and could not be: the units are not verified)"
fi

echo "== dpkg -i into a scratch root"
root=$scratch/root
if [ "$(id -u)" = 0 ]; then
  mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  # The scratch root holds no libc6 to satisfy Depends; the tools run on the machine's own.
  # A machine that leaves documentation out (path-exclude) must not leave it out here.
  # Its postinst runs here, not in the root (which has no shell), and makes the units' user and
  # folders in the root, as dpkg's DPKG_ROOT asks.
  dpkg --root="$root" --force-depends --force-script-chrootless --path-include='/*' \
    -i "$deb" > "$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; echo "FAIL: dpkg -i into the scratch root"; exit 1; }
  dpkg --root="$root" -s mailfeed | grep -qx 'Status: install ok installed' ||
    fail "dpkg does not list mailfeed as installed in the scratch root"
  installed_by=dpkg
else
  echo "(not root: the package is unpacked with dpkg-deb -x instead)"
  dpkg-deb -x "$deb" "$root"
  installed_by=dpkg-deb
fi
bin=$root/usr/bin
examples=$root/usr/share/doc/mailfeed/examples

# run TOOL KEYS in the current folder: standard output to .screen, exit status to $status.
run() {
  status=0
  printf '%b' "$2" | "$1" > .screen || status=$?
}
# same WANT GOT: GOT must hold exactly WANT's bytes, or with --update-samples becomes WANT.
same() {
  if [ "$update_samples" = yes ]; then
    cp "$2" "$source_dir/samples/$(basename "$1")"
    echo "updated samples/$(basename "$1")"
  elif ! cmp -s "$1" "$2"; then
    fail "$2 differs from $(basename "$1") (want, then got):"
    od -c "$1" | head -20; echo ---; od -c "$2" | head -20
  fi
}

echo "== orifeed1 from the package"
mkdir "$scratch/ori" && cd "$scratch/ori"
cp "$examples/export.txt" .
run "$bin/orifeed1" 'export.txt\r'
[ "$status" = 0 ] || fail "orifeed1 on export.txt: exit status $status"
same "$source_dir/samples/export.expected" mail.in
grep -q 'Verwerking van record :' .screen || fail "orifeed1 showed no record counter"
cp mail.in converted.in
run "$bin/orifeed1" 'missing.txt\r'
[ "$status" = 255 ] || fail "orifeed1 on a missing file: exit status $status, want 255"
grep -qE '^File not found in module ORIFEED1 at address [0-9A-F]{4}:[0-9A-F]{4}'$'\r''$' .screen ||
  fail "orifeed1 on a missing file: no report line 'File not found in module ORIFEED1 ...'"
cmp -s converted.in mail.in || fail "a failed open of the input changed mail.in"
ok "orifeed1: export.txt gives export.expected; a missing input is the failure stop 255"

echo "== mirfeed1 from the package"
mkdir "$scratch/mir" && cd "$scratch/mir"
cp "$examples/MIRFEED.CFG" "$examples/mirfeed-export.txt" .
output=$(sed -n '/^#OUTPUT/{n;s/\r$//;p;q}' MIRFEED.CFG)
run "$bin/mirfeed1" 'mirfeed-export.txt\r'
[ "$status" = 0 ] || fail "mirfeed1 on mirfeed-export.txt: exit status $status"
same "$source_dir/samples/mirfeed-export.expected" "$output"
rm -f "$output"
printf '#CB-CALL\r\nPE1ABC\r\n#output\r\nX.IMP\r\n#TEXTHEADER\r\n' > MIRFEED.CFG
run "$bin/mirfeed1" 'mirfeed-export.txt\r'
[ "$status" = 1 ] || fail "mirfeed1 with a rejected MIRFEED.CFG: exit status $status, want 1"
grep -qF 'Sorry maar de CFG-file syntax klopt niet (zie doc file)' .screen ||
  fail "mirfeed1 with a rejected MIRFEED.CFG did not show the syntax message"
[ ! -e X.IMP ] && [ ! -e "$output" ] || fail "a rejected MIRFEED.CFG created an import file"
ok "mirfeed1: the sample gives mirfeed-export.expected; a rejected MIRFEED.CFG ends with 1"

echo "== inetfeed from the package, in a chroot where C: is its root"
jail=$scratch/jail
mkdir -p "$jail/usr/bin" "$jail/work"
cp "$bin/inetfeed" "$jail/usr/bin/"
for lib in $(ldd "$bin/inetfeed" | grep -oE '/[^ ]+'); do
  mkdir -p "$jail$(dirname "$lib")"
  cp -L "$lib" "$jail$lib"
done
cp "$examples/inet-mail.txt" "$jail/work/"
# Standard input without a line end stops it at the prompt with 255: the jail runs it.
chroot_works=no
if [ "$(id -u)" = 0 ]; then
  probe=0
  chroot "$jail" /usr/bin/inetfeed </dev/null >/dev/null 2>&1 || probe=$?
  [ "$probe" = 255 ] && chroot_works=yes
fi
if [ "$chroot_works" = yes ]; then
  cd "$scratch"
  status=0
  printf 'work\\inet-mail.txt\r' | chroot "$jail" /usr/bin/inetfeed > .screen || status=$?
  [ "$status" = 255 ] || fail "inetfeed without a MAIL folder: exit status $status, want 255"
  grep -qE '^Path not found in module INETFEED at address ' .screen ||
    fail "inetfeed without a MAIL folder: no 'Path not found' report"
  mkdir "$jail/MAIL"
  status=0
  printf 'work\\inet-mail.txt\r' | chroot "$jail" /usr/bin/inetfeed > .screen || status=$?
  [ "$status" = 0 ] || fail "inetfeed on inet-mail.txt: exit status $status"
  same "$source_dir/samples/inet-mail.expected" "$jail/MAIL/mail.in"
  ok "inetfeed: no /MAIL is 'Path not found'; inet-mail.txt gives /MAIL/mail.in = inet-mail.expected"
else
  echo "(no chroot here: inetfeed, which writes /MAIL/mail.in, is not run)"
fi

echo "== mailfeed-check from the package"
cd "$scratch"
status=0
"$bin/mailfeed-check" --quiet "$examples/export.expected" > .check || status=$?
[ "$status" = 1 ] || fail "mailfeed-check on export.expected: exit status $status, want 1"
grep -q ': message 3: dropped: the BID "UNPROTO_MSG" came before$' .check ||
  fail "mailfeed-check on export.expected does not drop message 3: $(cat .check)"
"$bin/mailfeed-check" "$examples/mirfeed-export.expected" > .check ||
  fail "mailfeed-check on mirfeed-export.expected: exit status $?, want 0"
"$bin/mailfeed-check" --help | grep -q '^Usage: mailfeed-check ' || fail "mailfeed-check --help"
ok "mailfeed-check: export.expected drops message 3, mirfeed-export.expected passes"

echo "== the units' mailfeed-run on a scratch mail box folder"
# mailfeed-run as mailfeed@FEED.service starts it: its ExecStart with the feed for %i, in its
# WorkingDirectory, with the folders systemd hands it (StateDirectory, ConfigurationDirectory)
# and as its User where the package made that user in the root; the root's folders stand for
# the machine's. What it writes on standard output is what the journal gets.
unit=$root/usr/lib/systemd/system/mailfeed@.service
unit_value() { sed -n "s|^$1=||p" "$unit"; }
spool=$root/var/spool/mailfeed
state=$root/var/lib/mailfeed
mailbox=$scratch/mailbox
chmod 755 "$scratch"
as_user=()
owner=()
if [ "$installed_by" = dpkg ]; then
  user=$(unit_value User)
  uid=$(awk -F: -v u="$user" '$1 == u { print $3 }' "$root/etc/passwd" 2>/dev/null)
  gid=$(awk -F: -v u="$user" '$1 == u { print $4 }' "$root/etc/passwd" 2>/dev/null)
  if [ -n "$uid" ] && [ -n "$gid" ]; then
    [ "$(stat -c '%a %u %g' "$spool" 2>/dev/null)" = "3730 $uid $gid" ] ||
      fail "the package did not make $spool as 3730 $user:$user: $(stat -c '%a %u %g' "$spool" 2>&1)"
    [ "$(stat -c '%u' "$state" 2>/dev/null)" = "$uid" ] || fail "the package did not make $state"
    as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
    owner=(-o "$uid" -g "$gid")
    ok "the package made the user $user ($uid) and the folders $spool and $state in the root"
  else
    fail "the package made no user '$user' in the root's /etc/passwd"
  fi
else
  echo "(not root: mailfeed-run runs as $(id -un), and the folders are made here)"
fi
install -d "${owner[@]}" -m 3730 "$spool"
install -d "${owner[@]}" -m 0755 "$state" "$mailbox"
mkdir -p "$root/etc/mailfeed"
read -ra exec_start <<< "$(unit_value ExecStart | sed "s|^/usr/|$root/usr/|")"
[ "$(unit_value WorkingDirectory)" = '%S/mailfeed/%i' ] && [ "$(unit_value StateDirectory)" = mailfeed/%i ] &&
  [ "$(unit_value ConfigurationDirectory)" = mailfeed ] ||
  fail "mailfeed@.service's folders are not the ones this test gives mailfeed-run"

# as_service FEED [COMMAND...]: becomes mailfeed-run FEED as the service starts it, by way of
# COMMAND (setsid).
as_service() {
  local feed=$1
  shift
  cd "$state/$feed" && exec env -i PATH=/usr/bin:/bin STATE_DIRECTORY="$state/$feed" \
    CONFIGURATION_DIRECTORY="$root/etc/mailfeed" "$@" "${as_user[@]}" "${exec_start[@]//%i/$feed}"
}
# run_feed FEED: one run; its status in $feed_status, its standard output in $journal.
run_feed() {
  local feed=$1
  install -d "${owner[@]}" -m 0750 "$state/$feed"
  feed_status=0
  (as_service "$feed") < /dev/null > "$scratch/journal" 2>&1 || feed_status=$?
  journal=$(cat "$scratch/journal")
  [ "$(wc -l < "$scratch/journal")" = 1 ] || fail "$feed: want one line for the journal, got: $journal"
}
# export_arrives FEED FILE: the export put in place by a rename, as the path unit wants it.
export_arrives() {
  cp "$2" "$spool/.$1.part"
  [ ${#owner[@]} = 0 ] || chown "$uid:$gid" "$spool/.$1.part"
  mv "$spool/.$1.part" "$spool/$1.txt"
}
feed_conf() {
  printf 'TOOL=%s\nEXPORT=%s\nIMPORT=%s\nSETTLE=1\n' "$2" "$spool/$1.txt" "$mailbox/mail.in" \
    > "$root/etc/mailfeed/$1.conf"
}
feed_conf host orifeed1
feed_conf mireon mirfeed1
echo "MIRFEED_CFG=$examples/MIRFEED.CFG" >> "$root/etc/mailfeed/mireon.conf"
echo "STRICT=yes" >> "$root/etc/mailfeed/mireon.conf"
feed_conf inet inetfeed

run_feed host
[ "$feed_status" = 0 ] || fail "host without an export: status $feed_status, want 0"
[[ $journal == "host: no export at $spool/host.txt: nothing to convert" ]] ||
  fail "host without an export said: $journal"
[ ! -e "$mailbox/mail.in" ] && [ ! -e "$state/host/log" ] || fail "a run without an export wrote"

export_arrives host "$examples/export.txt"
run_feed host
[ "$feed_status" = 0 ] || fail "host: status $feed_status ($journal)"
[[ $journal == "host: orifeed1 $spool/host.txt: "*" delivered to $mailbox/mail.in"*"; export archived as $state/host/archive/host.txt."* ]] ||
  fail "host's journal line: $journal"
cmp -s "$examples/export.expected" "$mailbox/mail.in" ||
  fail "host: the mail box's import file is not export.expected"
cmp -s "$examples/export.txt" "${journal##*export archived as }" || fail "host: the export archived is not export.txt"
[ -z "$(ls "$spool")" ] || fail "host: left in the spool: $(ls "$spool")"
[ "$(ls "$state/host/archive" | grep -vc '^host\.txt\.')" = 1 ] ||
  fail "host: want the delivered batch beside the export in the archive: $(ls "$state/host/archive")"
grep -q 'Verwerking van record' "$state"/host/log/*.log || fail "host: the log holds no screen output"
[ -z "$(find "$state/host" -type f -perm /077)" ] ||
  fail "host: files another may read: $(find "$state/host" -type f -perm /077)"
[ ${#owner[@]} = 0 ] || [ -z "$(find "$state/host" "$mailbox" ! -user "$uid")" ] ||
  fail "host: files not the feed user's: $(find "$state/host" "$mailbox" ! -user "$uid")"
[[ $journal != *Verwerking* ]] || fail "host: the screen output went to the journal"

export_arrives mireon "$examples/mirfeed-export.txt"
run_feed mireon
[ "$feed_status" = 0 ] || fail "mireon: status $feed_status ($journal)"
cat "$examples/export.expected" "$examples/mirfeed-export.expected" | cmp -s - "$mailbox/mail.in" ||
  fail "mireon: its batch is not behind host's in the mail box's import file"
cp "$mailbox/mail.in" "$scratch/delivered.in"
ok "host (orifeed1) and mireon (mirfeed1): converted, checked, delivered one behind the other, archived"

# Nights without mail: an empty export is converted and archived, and nothing is delivered, so
# that the second one is not refused as a batch delivered before.
: > "$scratch/empty.txt"
for night in 1 2; do
  export_arrives host "$scratch/empty.txt"
  run_feed host
  [ "$feed_status" = 0 ] && [[ $journal == "host: orifeed1 $spool/host.txt: no message in it, nothing delivered; export archived as "* ]] ||
    fail "host, empty export $night: status $feed_status, $journal"
done
cmp -s "$scratch/delivered.in" "$mailbox/mail.in" || fail "an empty export changed the import file"
ok "two empty exports: archived, nothing delivered"

# A failure stop after a whole message: the part written is in the run folder, and not delivered.
printf '%s\r\n' 'Date: Mon, 21 Dec 2026 10:02:05 +0100' 'From: PA3XYZ@example.nl' \
  'Message-ID: <4714@PI8ABC>' 'To: PE1ABC@pi8abc.ampr.org' 'Subject: Velddag' '' 'Tot dan.' \
  'Date: Mon, 21 Dec 2026 10:05:00 +0100' 'From:@example.nl' 'To: PE1ABC@pi8abc.ampr.org' \
  > "$scratch/inet.txt"
export_arrives inet "$scratch/inet.txt"
run_feed inet
[ "$feed_status" = 1 ] || fail "inet's failure stop: status $feed_status, want 1 ($journal)"
[[ $journal == "inet: NOT delivered: inetfeed ended with status 255; export kept as $state/inet/failed/inet.txt.failed-"*"; log $state/inet/log/"* ]] ||
  fail "inet's journal line: $journal"
grep -q '4714_PI8ABC' "$state/inet/run/MAIL/mail.in" || fail "inet: the failed run wrote no message before it stopped"
cmp -s "$scratch/delivered.in" "$mailbox/mail.in" || fail "inet: a failed conversion changed the import file"
kept=$(ls "$state"/inet/failed/inet.txt.failed-* 2>/dev/null || true)
cmp -s "$scratch/inet.txt" "$kept" && [ ! -e "$spool/inet.txt" ] ||
  fail "inet: the export is not kept as failed/inet.txt.failed-...: $(ls "$spool" "$state/inet/failed")"
rm -f "$state"/inet/failed/inet.txt.failed-*
ok "inet (inetfeed), stopped with 255: nothing delivered, the export kept: $journal"

# systemctl stop while the run waits for the export to settle: SIGTERM to every process of the
# run, as systemd stops a unit. Nothing is taken; the export stays where the next run finds it.
rm -rf "$state/host/log"
sed -i 's/^SETTLE=.*/SETTLE=600/' "$root/etc/mailfeed/host.conf"
export_arrives host "$examples/export.txt"
(as_service host setsid) < /dev/null > "$scratch/journal" 2>&1 &
runner=$!
# The run makes its log folder once it has the export open, before it waits.
for _ in $(seq 600); do
  [ ! -d "$state/host/log" ] || break
  sleep 0.1
done
kill -TERM -- -"$runner"
feed_status=0
wait "$runner" || feed_status=$?
journal=$(cat "$scratch/journal")
[ "$feed_status" = 1 ] || fail "host stopped by SIGTERM: status $feed_status, want 1 ($journal)"
[[ $journal == "host: NOT delivered: stopped by SIGTERM before the export was taken; export waits in $spool/host.txt for the next run" ]] ||
  fail "host stopped by SIGTERM said: $journal"
cmp -s "$scratch/delivered.in" "$mailbox/mail.in" || fail "a stopped run changed the import file"
cmp -s "$examples/export.txt" "$spool/host.txt" || fail "a stopped run moved the export"
rm -f "$spool/host.txt"
sed -i 's/^SETTLE=.*/SETTLE=1/' "$root/etc/mailfeed/host.conf"
ok "a run stopped by SIGTERM: nothing delivered, the export where it was"

# Another run holds the feed; settings that are refused. The export stays where it is.
export_arrives host "$examples/export.txt"
exec 7>>"$state/host/.lock"
flock 7
run_feed host
exec 7>&-
[ "$feed_status" = 75 ] && [[ $journal == "host: another run of the feed holds "* ]] ||
  fail "host while its lock is held: status $feed_status, $journal"
for setting in 'TOOL=rm' 'EXPORT=host.txt' 'WAIT=soon' 'IMPORT=' 'MAIL=yes'; do
  { grep -v "^${setting%%=*}=" "$root/etc/mailfeed/host.conf"; echo "$setting"; } > "$root/etc/mailfeed/bad.conf"
  run_feed bad
  [ "$feed_status" = 2 ] || fail "the setting $setting: status $feed_status, want 2 ($journal)"
done
cmp -s "$scratch/delivered.in" "$mailbox/mail.in" && cmp -s "$examples/export.txt" "$spool/host.txt" ||
  fail "a held lock or a refused setting changed the import file or took the export"
rm -f "$spool/host.txt"
ok "a held lock (75) and refused settings (2) leave the export and the import file alone"

# What the real mail box takes of it: every message the check passes, each exactly once.
import=$source_dir/../shared/mailbox/import.sh
if [ -f "$import" ] && [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  bash "$source_dir/scripts/install-deps.sh" fbb util-linux iproute2 perl
  import_status=0
  bash "$import" "$mailbox/mail.in" > "$scratch/held" 2> "$scratch/held.err" || import_status=$?
  { "$bin/mailfeed-check" --tsv "$examples/export.expected" "$examples/mirfeed-export.expected" ||
      true; } | awk -F'\t' '$3 != "dropped" { sub(/.*\$/, "", $5); print $5 }' | sort > "$scratch/want"
  sed -n 's/^bid:    "\(.*\)"$/\1/p' "$scratch/held" | sort > "$scratch/got"
  # import.sh ends with 3 when the mail box holds fewer messages than the file offers: here it
  # drops the one the check drops.
  if [[ $import_status == [03] ]] && [ -s "$scratch/want" ] && cmp -s "$scratch/want" "$scratch/got"; then
    ok "the mail box holds each of the $(wc -l < "$scratch/want") messages delivered once"
  else
    cat "$scratch/held.err"
    fail "the mail box (import.sh status $import_status) holds BIDs $(tr '\n' ' ' < "$scratch/got"), want $(tr '\n' ' ' < "$scratch/want")"
  fi
else
  echo "(no mail box here: $import, root and network namespaces are needed; the import file is not fed to it)"
fi

echo "== the manual pages"
cd "$scratch"
for tool in orifeed1 mirfeed1 inetfeed mailfeed-check mailfeed-run; do
  page=$root/usr/share/man/man1/$tool.1.gz
  if [ ! -f "$page" ]; then fail "$page was not installed"; continue; fi
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $tool.1.gz failed"
  [ -z "$warnings" ] || fail "man --warnings on $tool.1.gz: $warnings"
  found=$(MANPATH=$root/usr/share/man man -w "$tool" 2>/dev/null) || true
  [ "$found" = "$page" ] || fail "man -w $tool finds '$found', want $page"
  title=$(zcat "$page" | head -1)
  upper=$(tr a-z A-Z <<<"$tool")
  [[ $title == ".TH $upper 1 "*"\"mailfeed $version\""* ]] ||
    fail "$tool.1 title line '$title' does not name section 1 and mailfeed $version"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS NOTES; do
    grep -qx "$heading" <<<"$text" || fail "$tool.1 has no $heading section"
  done
done
ok "man reads every page without a warning and finds it by name"

echo "== removing the package"
if [ "$installed_by" = dpkg ]; then
  rm -rf "$root/etc/mailfeed"
  dpkg --root="$root" --purge mailfeed >/dev/null
  if dpkg --root="$root" -s mailfeed >/dev/null 2>&1; then fail "mailfeed still listed after purge"; fi
  # The user mailfeed stays in the user database, and its folders in /var, as Debian keeps them.
  left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/*' -not -path ./etc \
           -not -path ./etc/passwd -not -path ./etc/group -not -path ./etc/shadow \
           -not -path ./etc/gshadow -not -path ./etc/.pwd.lock)
  [ -z "$left" ] || fail "left behind after purge: $left"
  ok "dpkg --purge removes every file it installed"
else
  echo "(not root: nothing was installed with dpkg)"
fi

if [ "$(id -u)" = 0 ] && { [ "${CI:-}" = true ] || [ "${MAILFEED_INSTALL_ON_MACHINE:-}" = 1 ]; }; then
  echo "== dpkg -i on this machine"
  if dpkg -s mailfeed >/dev/null 2>&1 || command -v orifeed1 >/dev/null; then
    echo "(mailfeed or an orifeed1 is installed here already: left alone)"
  else
    dpkg -i "$deb" >/dev/null
    [ "$(command -v orifeed1)" = /usr/bin/orifeed1 ] || fail "orifeed1 is not on the PATH"
    mkdir "$scratch/machine" && cd "$scratch/machine"
    cp /usr/share/doc/mailfeed/examples/export.txt .
    status=0
    printf 'export.txt\r' | orifeed1 >/dev/null || status=$?
    [ "$status" = 0 ] || fail "orifeed1 from the PATH: exit status $status"
    cmp -s /usr/share/doc/mailfeed/examples/export.expected mail.in ||
      fail "orifeed1 from the PATH wrote another mail.in"
    if [ -f /usr/share/man/man1/orifeed1.1.gz ]; then
      [ "$(man -w orifeed1)" = /usr/share/man/man1/orifeed1.1.gz ] || fail "man -w orifeed1"
    else
      echo "(this machine's dpkg leaves manual pages out: path-exclude in /etc/dpkg/dpkg.cfg.d)"
    fi
    dpkg --purge mailfeed >/dev/null
    for f in /usr/bin/orifeed1 /usr/bin/mirfeed1 /usr/bin/inetfeed /usr/bin/mailfeed-check \
             /usr/share/man/man1/orifeed1.1.gz /usr/share/doc/mailfeed; do
      [ ! -e "$f" ] || fail "$f is left after dpkg --purge"
    done
    ok "installed on the machine: orifeed1 on the PATH, man finds its page, purged cleanly"
  fi
fi

if [ "$failures" != 0 ]; then
  echo "== $failures package checks failed"
  exit 1
fi
echo "== package checks passed: $deb"
