#!/usr/bin/env bash
# Builds orifeed1 and converts samples/export.txt in a scratch folder, answering the prompt
# itself, then shows what the tool wrote on the screen and the import file "mail.in".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orifeed1 >/dev/null
work=$(mktemp -d)
cp samples/export.txt "$work/"
echo "--- screen output of: printf 'export.txt\\r' | orifeed1"
status=0
(cd "$work" && printf 'export.txt\r' | "$OLDPWD/build/release/orifeed1/orifeed1") | tr -d '\r' || status=$?
echo "--- exit status: $status"
echo "--- $work/mail.in (each line ends with CR LF):"
tr -d '\r' < "$work/mail.in"
