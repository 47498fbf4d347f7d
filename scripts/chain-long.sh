#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The long form of the chain test: the same two shops, head office, cut line and restarts as in CI, with more
# invoices per counter and round (default 500, so 6 000 invoices in all). The test starts its own three servers
# (TALVANE_CHAIN_PORT names the first of three ports, default 55461).
#
#   scripts/chain-long.sh [BUILD_DIR] [INVOICES_PER_ROUND]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
ninja -C "$build" talvane_chain_tests
# The database tests run where TALVANE_PG_TEST is set; the chain test uses it only as that sign.
TALVANE_PG_TEST=${TALVANE_PG_TEST:-chain} TALVANE_CHAIN_PER_ROUND=${2:-500} QT_QPA_PLATFORM=offscreen \
  "$(find "$build" -name talvane_chain_tests -type f -perm -u+x | head -n 1)"
