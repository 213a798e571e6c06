#!/usr/bin/env bash
# Writes corpus.mbox: the RFC 822 test mails of Python's test suite (Debian package
# libpython3.11-testsuite), then the mails of own/, each behind a "From " line, with every line
# of a mail that begins "From " (after any number of ">") quoted by one more ">".
#   bash tests/fit/make_corpus.sh [PYTHON_TEST_MAIL_DIR]
set -euo pipefail
cd "$(dirname "$0")"
python_mails=${1:-/usr/lib/python3.11/test/test_email/data}
{
  for mail in "$python_mails"/msg_*.txt own/*.eml; do
    echo "From corpus@mailfeed.invalid Sat Dec 26 00:00:00 2026"
    sed 's/^\(>*From \)/>\1/' "$mail"
    echo
  done
} > corpus.mbox
