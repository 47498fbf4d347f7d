#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The chain of shops' benchmark: two shops and head office on three throw-away PostgreSQL servers on loopback, set
# up with talvane-createdb and talvane-chain as the README's chain section does it; then chain_bench measures the
# delay from a shop's commit to head office's row at a steady rate from both shops, and head office's catch-up on a
# shop that stored 10 000 invoices while its subscription was off.
#
#   scripts/chain-bench.sh [BUILD_DIR]     (default build/dev; CHAIN_BENCH_PORT=55464 names the first of 3 ports,
#                                          CHAIN_BENCH_RATE, CHAIN_BENCH_SECONDS and CHAIN_BENCH_CATCH_UP the load)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
base=${CHAIN_BENCH_PORT:-55464}
ninja -C "$build" talvane-createdb talvane-chain chain_bench >/dev/null
bin=$(dirname "$(find "$build" -name talvane-chain -type f -perm -u+x | head -n 1)")
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres() { if [ "$(id -un)" = postgres ]; then "$@"; else runuser -u postgres -- "$@"; fi; }
work=$(mktemp -d /tmp/chain-bench.XXXXXX)
chmod 755 "$work"
names=(north south office)
stop_all() {
  for i in 2 1 0; do PGTEST_DIR="$work/${names[$i]}" scripts/stop-postgres.sh; done
  rm -rf "$work"
}
trap stop_all EXIT
conninfo() { echo "host=127.0.0.1 port=$((base + $1)) user=postgres dbname=taxcontrol_test"; }

printf 'bench-line\n' >"$work/password"
chmod 600 "$work/password"
for i in 0 1 2; do
  PGTEST_PORT=$((base + i)) PGTEST_DIR="$work/${names[$i]}" scripts/start-postgres.sh >/dev/null
  echo admin-pass | "$bin/talvane-createdb" --postgres "$(conninfo $i)" >/dev/null
done
for i in 0 1; do
  "$bin/talvane-chain" publish --postgres "$(conninfo $i)" --password-file "$work/password"
  # The delay is measured from the shop server's own commit timestamps.
  as_postgres "$pgbin/psql" -h 127.0.0.1 -p $((base + i)) -qc "ALTER SYSTEM SET track_commit_timestamp = on"
  as_postgres "$pgbin/pg_ctl" -D "$work/${names[$i]}/data" -l "$work/${names[$i]}/server.log" -w restart >/dev/null
done
"$bin/talvane-chain" head-office --postgres "$(conninfo 2)"
for i in 0 1; do
  "$bin/talvane-chain" add-shop --postgres "$(conninfo 2)" --shop "${names[$i]}" \
    --shop-conninfo "host=127.0.0.1 port=$((base + i)) user=talvane_chain dbname=taxcontrol_test"
done
"$bin/chain_bench" --office "$(conninfo 2)" --shop "north=$(conninfo 0)" --shop "south=$(conninfo 1)" \
  --rate "${CHAIN_BENCH_RATE:-20}" --seconds "${CHAIN_BENCH_SECONDS:-30}" --catch-up "${CHAIN_BENCH_CATCH_UP:-10000}"
