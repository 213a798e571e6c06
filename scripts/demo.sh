#!/usr/bin/env bash
# Builds orifeed1 and converts samples/export.txt in a scratch folder, the file named on its
# command line, then shows what the tool wrote on the screen and the import file "mail.in".
# The scratch folder is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orifeed1 >/dev/null
tool=$PWD/build/release/orifeed1/orifeed1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp samples/export.txt "$work/"
echo "--- screen output of: orifeed1 export.txt"
status=0
(cd "$work" && "$tool" export.txt) | tr -d '\r' || status=$?
echo "--- exit status: $status"
echo "--- mail.in (each line ends with CR LF):"
tr -d '\r' < "$work/mail.in"
