#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark programs and runs them; each ends with lines "BENCH <name> <value> [unit]".
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-debian.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build/bench bench_serial_exchange bench_usb_vs_serial readout_bench talvane_startup_bench devsim \
  talvane_query_bench
bin=build/bench/bin

echo "== serial exchanges on a paced 9600-baud line"
"$bin/bench_serial_exchange"
echo "== USB link against serial link"
"$bin/bench_usb_vs_serial"
echo "== reading out 10 000 invoices"
"$bin/readout_bench"
echo "== talvane start-up"
QT_QPA_PLATFORM=offscreen "$bin/talvane_startup_bench" "$bin/devsim"
echo "== 开票 at 9600 baud" && ninja -C build/bench issue_invoice_bench && QT_QPA_PLATFORM=offscreen "$bin/issue_invoice_bench" "$bin/devsim"
echo "== 发票信息上传 of 10 000 invoices at 9600 baud" && ninja -C build/bench upload_invoices_bench && QT_QPA_PLATFORM=offscreen "$bin/upload_invoices_bench" "$bin/devsim" 10000
echo "== invoice queries and sales reports over a shop of ${QUERY_BENCH_INVOICES:-1000000} invoices, SQLite"
"$bin/talvane_query_bench" --sqlite build/bench/query_bench.db --invoices "${QUERY_BENCH_INVOICES:-1000000}"
echo "== the same on PostgreSQL"
eval "$(scripts/start-postgres.sh)"
trap 'scripts/stop-postgres.sh' EXIT
"$bin/talvane_query_bench" --postgres "$TALVANE_PG_TEST" --invoices "${QUERY_BENCH_INVOICES:-1000000}"
