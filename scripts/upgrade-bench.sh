#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `talvane-createdb --upgrade` on a database of the shipped version (db/tests/fixtures) grown to N invoices
# of three goods lines each (default 1,000,000), on SQLite and, when TALVANE_PG_TEST names a server, on PostgreSQL.
#
#   scripts/upgrade-bench.sh BUILD_DIR [N]
#
# The invoices are written with the summary triggers off and the daily summary filled once afterwards, as the
# shipped program's own rebuild does; only the upgrade is timed. Prints one line per engine:
#   upgrade sqlite invoices=N seconds=S
set -euo pipefail

build="${1:?usage: scripts/upgrade-bench.sh BUILD_DIR [N]}"
n="${2:-1000000}"
here="$(cd "$(dirname "$0")/.." && pwd)"
createdb="$build/bin/talvane-createdb"
fixtures="$here/db/tests/fixtures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Invoice i ($1 its time, $2 the rows 0..N-1 as i, $3 the line numbers 1..3 as k, $4 and $5 its number and the
# roll part of its code): code by roll of 1000, number within the roll, a day within four years, three lines.
fill_sql() {
  cat <<SQL
DELETE FROM tb_bill_shop; DELETE FROM tb_bill_item; DELETE FROM tb_bill; DELETE FROM tb_sales_day;
INSERT INTO tb_bill (invno, netprice, capprice, opentime, oprator, paymode, status, ordinvno, reserve, guestname,
  itemcount, invcode, watercode)
  SELECT $4, 3000, '', $1, '张敏', '现金', 1, ' ', ' ', '000000', 3, '11000613' || $5, '12345678901234567890'
  FROM $2;
INSERT INTO tb_bill_item (invno, shopno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname, invcode)
  SELECT invno, '1', '1', '个', 1000, 1000, '1', '商品' || k, invcode FROM tb_bill, $3;
INSERT INTO tb_bill_shop (invno, shopno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname, invcode)
  SELECT invno, '1', 1000000, '个', 1000, 1000, '1', '商品' || k, invcode FROM tb_bill, $3;
INSERT INTO tb_sales_day (saleday, shopname, shopunint, nlines, numlines, shopnum, amountlines, shopamount)
  SELECT substr(b.opentime, 1, 10), a.shopname, a.shopunint, count(*), count(a.shopnum), coalesce(sum(a.shopnum), 0),
         count(a.shopamount), coalesce(sum(a.shopamount), 0)
  FROM tb_bill_shop a, tb_bill b WHERE a.invno = b.invno AND a.invcode = b.invcode
  GROUP BY substr(b.opentime, 1, 10), a.shopname, a.shopunint;
SQL
}

seconds() { local start=$1 end=$2; awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'; }

# SQLite
db="$work/shop.db"
cp "$fixtures/shipped-v1.db" "$db"
drops="$(sqlite3 "$db" "SELECT 'DROP TRIGGER ' || name || ';' FROM sqlite_master WHERE type = 'trigger'")"
creates="$(sqlite3 "$db" "SELECT sql || ';' FROM sqlite_master WHERE type = 'trigger'")"
{
  echo "BEGIN;"
  echo "$drops"
  fill_sql "date('2023-01-01', '+' || (i * 1461 / $n) || ' days') || ' 09:00'" \
    "(WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < $n) SELECT i FROM s)" \
    "(SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3)" "printf('%08d', i % 1000 + 1)" "printf('%012d', i / 1000 + 1)"
  echo "$creates"
  echo "COMMIT;"
} | sqlite3 "$db" >/dev/null
start=$(date +%s.%N)
"$createdb" --upgrade --sqlite "$db" >/dev/null
end=$(date +%s.%N)
echo "upgrade sqlite invoices=$(sqlite3 "$db" 'select count(*) from tb_bill') seconds=$(seconds "$start" "$end")"

# PostgreSQL
if [ -n "${TALVANE_PG_TEST:-}" ]; then
  name="talvane_upgrade_bench_$$"
  psql --no-password -q -d "$TALVANE_PG_TEST" -c "DROP DATABASE IF EXISTS $name" -c "CREATE DATABASE $name" >/dev/null
  conninfo="$(echo "$TALVANE_PG_TEST" | sed "s/dbname=[^ ]*/dbname=$name/")"
  psql --no-password -q -v ON_ERROR_STOP=1 -d "$conninfo" -f "$fixtures/shipped-v1-postgres.sql" >/dev/null
  {
    echo "SET session_replication_role = replica; BEGIN;"
    fill_sql "to_char(date '2023-01-01' + (i::bigint * 1461 / $n)::int, 'YYYY-MM-DD') || ' 09:00'" \
      "generate_series(0, $n - 1) AS g(i)" "generate_series(1, 3) AS k" "lpad((i % 1000 + 1)::text, 8, '0')" \
      "lpad((i / 1000 + 1)::text, 12, '0')"
    echo "COMMIT; ANALYZE;"
  } | psql --no-password -q -v ON_ERROR_STOP=1 -d "$conninfo" >/dev/null
  start=$(date +%s.%N)
  "$createdb" --upgrade --postgres "$conninfo" >/dev/null
  end=$(date +%s.%N)
  count=$(psql --no-password -At -d "$conninfo" -c "select count(*) from tb_bill")
  echo "upgrade postgresql invoices=$count seconds=$(seconds "$start" "$end")"
  psql --no-password -q -d "$TALVANE_PG_TEST" -c "DROP DATABASE $name" >/dev/null
fi
