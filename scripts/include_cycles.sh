#!/usr/bin/env bash
# Fails when the pieces of a folder include each other in a circle. A piece is foo.h with the
# foo.cc (or foo_posix.cc) that implements it; tests are left out.
#   include_cycles.sh FOLDER
set -euo pipefail
folder=${1:-common}
piece() {
  local name=${1##*/}
  name=${name%.h}; name=${name%.cc}; name=${name%_posix}
  echo "$name"
}
edges=$(
  for file in "$folder"/*.h "$folder"/*.cc; do
    case $file in *_test.cc) continue ;; esac
    from=$(piece "$file")
    echo "$from $from"
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while read -r header; do
      [ -e "$folder/$header" ] || continue
      to=$(piece "$header")
      [ "$to" = "$from" ] || echo "$to $from"
    done
  done
)
if ! order=$(tsort <<< "$edges" 2> /tmp/include_cycles.$$); then
  cat /tmp/include_cycles.$$ >&2
  rm -f /tmp/include_cycles.$$
  echo "include circle in $folder" >&2
  exit 1
fi
rm -f /tmp/include_cycles.$$
echo "no include circle in $folder: $(wc -w <<< "$order") pieces"
