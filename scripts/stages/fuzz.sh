#!/usr/bin/env bash
# Every fuzz target for a short while, seeded from the golden cases.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/run.sh 20
