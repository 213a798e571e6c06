#!/usr/bin/env bash
# The Debian package: built, installed in a scratch root, run, and removed.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash packaging/test_package.sh
