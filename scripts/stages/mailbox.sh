#!/usr/bin/env bash
# The real mail box against mailfeed-check: every tool's sample import file, the import files of
# the golden cases, inetfeed --fit's import files of real Internet mail (tests/fit/corpus.mbox
# and the mails of tests/fit/cases), and every rule case (mailfeed_check/rule_cases.cc) is fed to a throwaway instance of the mail box daemon of
# Debian's package fbb (../shared/mailbox/import.sh), and the messages it then holds are
# compared with the check's verdict on each message of the file:
#   imported - the mail box holds it with the addressee, route, sender, BID, title and text
#              as written (the text's lines each ended by CR LF), as new mail (status N or $);
#   changed  - it holds it, and something of it differs from what is written, or it is
#              stored archived (status A); a change that only may happen (the check says so)
#              agrees with either;
#   dropped  - it does not hold it;
#   lost     - it does not hold it either: it never saw it as a message (text between
#              messages, a send line it does not take, a message read into the one before).
# The messages held are matched, in their order, with the messages the check neither drops nor
# loses.
# Ends with status 1 on any disagreement. Says "skipped: ..." and ends with 0 where the mail box
# cannot run here (no import.sh, no fbb and not root, no network namespaces).
#   MAILBOX_JOBS: instances at once (default 16; each mostly waits for the daemon)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
import=$repo/../shared/mailbox/import.sh
jobs=${MAILBOX_JOBS:-16}

skip() { echo "skipped: $*"; exit 0; }

[ -f "$import" ] || skip "no mail box runner at $import"
if [ ! -x /usr/sbin/xfbbd ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null ||
   ! command -v perl >/dev/null; then
  [ "$(id -u)" = 0 ] || skip "fbb, util-linux, iproute2 or perl is missing, and only root installs them"
  bash scripts/install-deps.sh fbb util-linux iproute2 perl
fi
if [ "$(id -u)" = 0 ]; then probe=(unshare -n true); else probe=(unshare -r -n true); fi
"${probe[@]}" 2>/dev/null || skip "no network namespace can be made here (${probe[*]} fails)"

build=$repo/build/debug
cmake --preset debug >/dev/null
cmake --build --preset debug --target mailfeed-check mailfeed_check_write_cases inetfeed >/dev/null
check=$build/mailfeed_check/mailfeed-check

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
"$build/mailfeed_check/mailfeed_check_write_cases" "$work/files"
for sample in samples/*.expected; do
  cp "$sample" "$work/files/sample_$(basename "$sample" .expected).in"
done
# What the tools wrote for their golden cases: real mail, and the tools' own edges.
while IFS= read -r written; do
  case_dir=${written#tests/golden/}
  case_dir=${case_dir%%/expected/*}
  cp "$written" "$work/files/golden_${case_dir//\//_}.in"
done < <(find tests/golden -path '*/expected/*' -type f \( -name mail.in -o -name '*.IMP' \) -size +0 | sort)
# inetfeed --fit on real Internet mail (tests/fit/corpus.mbox): status 4 for its one mail
# without a header, which is skipped.
mkdir -p "$work/fit/MAIL"
status=0
"$build/inetfeed/inetfeed" --fit --drive-c "$work/fit" tests/fit/corpus.mbox > /dev/null 2> "$work/fit/err" || status=$?
[ "$status" = 4 ] || { echo "FAIL: inetfeed --fit on tests/fit/corpus.mbox: status $status"; cat "$work/fit/err"; exit 1; }
cp "$work/fit/MAIL/mail.in" "$work/files/fit_corpus.in"
# The import files of inetfeed --fit's cases: a shape of real mail each (forwards, HTML, flowed
# text, other scripts, a cut text).
for written in tests/fit/cases/*.in; do
  cp "$written" "$work/files/fit_case_$(basename "$written")"
done
count=$(ls "$work/files" | wc -l)
echo "== $count import files through the mail box, $jobs at once"

start=$(date +%s)
# One instance per file; its listing in NAME.held, its exit status in NAME.status.
(cd "$work/files" && ls -- *.in | xargs -P "$jobs" -I{} sh -c \
  'status=0; bash "$0" "{}" > "{}.held" 2> "{}.log" || status=$?; echo $status > "{}.status"' \
  "$import")
echo "(the mail box took $(( $(date +%s) - start ))s)"

for file in "$work"/files/*.in; do
  status=0
  "$check" --tsv "$file" > "$file.tsv" 2> "$file.err" || status=$?
  [ "$status" -le 1 ] || { echo "FAIL: mailfeed-check on $(basename "$file"): status $status"; cat "$file.err"; exit 1; }
done

perl - "$work/files" <<'PERL'
use strict;
use warnings;
my ($dir) = @ARGV;

sub unesc {
    my ($s) = @_;
    $s =~ s/\\(x([0-9a-fA-F]{2})|.)/defined $2 ? chr(hex $2) : ($1 eq 'r' ? "\r" : $1 eq 'n' ? "\n" : $1 eq 't' ? "\t" : $1)/ge;
    return $s;
}
sub slurp {
    my ($path) = @_;
    open(my $f, '<:raw', $path) or die "cannot open $path: $!\n";
    local $/;
    my $all = <$f>;
    close $f;
    return defined $all ? $all : '';
}
sub printable {
    my ($s) = @_;
    $s =~ s/([^\x20-\x7e])/sprintf("\\x%02X", ord($1))/ge;
    return $s;
}

# The messages the mail box holds, from import.sh's listing.
sub held {
    my ($text) = @_;
    my @held;
    for my $line (split /\n/, $text) {
        if ($line =~ /^=== message/) { push @held, { body => '' }; next; }
        next unless @held;
        if ($line =~ /^status:\s+(.*)$/) { $held[-1]{status} = $1; next; }
        if ($line =~ /^(to|route|from|bid|title):\s+"(.*)"$/) { $held[-1]{$1} = unesc($2); }
        elsif ($line =~ /^\| (.*)$/) { $held[-1]{body} .= unesc($1); }
        elsif ($line =~ /^body:\s+\(no message file\)/) { $held[-1]{body} = undef; }
    }
    return @held;
}

# A message as written, read by lines: the send line at line L (from 1), the title behind it,
# the text up to a line that begins "/EX" in any letter case, each line less its LF and one CR.
sub written {
    my ($lines, $l) = @_;
    my %m;
    my $send = $lines->[$l - 1];
    $m{send_line} = $send =~ /^[Ss](?: |. )/;
    my @words = grep { length } split / /, $send;
    if (@words >= 2) {
        my ($to, $route) = split /@/, $words[1], 2;
        $m{to} = $to;
        $m{route} = defined $route ? $route : '';
        for (my $i = 2; $i < @words; $i++) {
            my $w = $words[$i];
            if ($w =~ /^</) {
                if ($w eq '<') { last if $i + 1 == @words; $w = '<' . $words[++$i]; }
                $m{from} = substr($w, 1) unless defined $m{from};
            } elsif ($w =~ /^\$/) {
                $m{bid} = substr($w, 1) unless defined $m{bid};
            }
        }
    }
    $m{title} = defined $lines->[$l] ? $lines->[$l] : '';
    my $body = '';
    for (my $i = $l + 1; $i < @$lines; $i++) {
        last if $lines->[$i] =~ /^\/ex/i;
        $body .= $lines->[$i] . "\r\n";
    }
    $m{body} = $body;
    return \%m;
}

sub same {
    my ($w, $h) = @_;
    return 0 unless $w->{send_line} && defined $h->{body};
    return 0 if ($h->{status} // '') eq 'A';
    for my $k (qw(to route from bid title body)) {
        return 0 unless defined $w->{$k} && defined $h->{$k} && $w->{$k} eq $h->{$k};
    }
    return 1;
}

my ($files, $offered, $agreed, $disagreed, $broken) = (0, 0, 0, 0, 0);
my %verdicts;
opendir(my $dh, $dir) or die;
for my $name (sort grep { /\.in$/ } readdir $dh) {
    $files++;
    my $path = "$dir/$name";
    my $status = slurp("$path.status");
    chomp $status;
    if ($status ne '0' && $status ne '3') {
        print "FAIL: $name: the mail box did not import it (import.sh status $status)\n", slurp("$path.log");
        $broken++;
        next;
    }
    my @held = held(slurp("$path.held"));
    my @lines = map { s/\r$//r } split /\n/, slurp($path), -1;
    pop @lines if @lines && $lines[-1] eq '';
    my @tsv = map { [split /\t/, $_, -1] } grep { length } split /\n/, slurp("$path.tsv");
    my @kept = grep { $_->[2] ne 'dropped' && $_->[2] ne 'lost' } @tsv;
    $offered += @tsv;
    $verdicts{$_->[2]}++ for @tsv;
    if (@kept != @held) {
        printf "FAIL: %s: the check keeps %d of %d messages, the mail box holds %d\n",
            $name, scalar @kept, scalar @tsv, scalar @held;
        print "  check: @$_\n" for @tsv;
        $disagreed += @tsv;
        next;
    }
    my $k = 0;
    for my $v (@tsv) {
        my ($number, $line, $verdict, $reason) = @$v;
        if ($verdict eq 'dropped' || $verdict eq 'lost') { $agreed++; next; }
        my $h = $held[$k++];
        my $w = written(\@lines, $line);
        my $mailbox = same($w, $h) ? 'imported' : 'changed';
        if ($mailbox eq $verdict) { $agreed++; next; }
        # A "<" in the first message's calls archives it or not, by the mail box's whim: a
        # change that may happen, and that alone, agrees with a message held as written.
        my @sure = grep { !/may be stored with status A/ } split /; /, $reason;
        if ($verdict eq 'changed' && $mailbox eq 'imported' && !@sure) { $agreed++; next; }
        $disagreed++;
        printf "FAIL: %s: message %d (line %d): the check says %s (%s), the mail box %s it\n",
            $name, $number, $line, $verdict, $reason, $mailbox eq 'imported' ? 'holds as written' : 'holds, changed';
        for my $f (qw(to route from bid title body)) {
            printf "  %-6s written \"%s\", held \"%s\"\n", $f, printable($w->{$f} // '(none)'),
                printable($h->{$f} // '(none)');
        }
    }
}
printf "mail box trial: %d files, %d messages offered (%d imported, %d changed, %d dropped, %d lost by the check); %d agreed, %d disagreements%s\n",
    $files, $offered, $verdicts{imported} // 0, $verdicts{changed} // 0, $verdicts{dropped} // 0,
    $verdicts{lost} // 0,
    $agreed, $disagreed, $broken ? ", $broken files not imported" : '';
exit($disagreed || $broken ? 1 : 0);
PERL
