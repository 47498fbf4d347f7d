#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts a throw-away PostgreSQL server on loopback for the database tests and prints the connection
# settings as shell assignments: eval "$(scripts/start-postgres.sh)". Stop it with scripts/stop-postgres.sh.
set -euo pipefail

port="${PGTEST_PORT:-55432}"
dir="${PGTEST_DIR:-/tmp/taxcontrol-pgtest}"
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_postgres() { if [ "$(id -un)" = postgres ]; then "$@"; else runuser -u postgres -- "$@"; fi; }

if [ -f "$dir/data/postmaster.pid" ]; then
  as_postgres "$bindir/pg_ctl" -D "$dir/data" -m fast stop >/dev/null 2>&1 || true
fi
rm -rf "$dir"
mkdir -p "$dir"
chown postgres:postgres "$dir"
as_postgres "$bindir/initdb" -D "$dir/data" -U postgres -A trust --no-sync -E UTF8 --locale=C.UTF-8 >/dev/null
as_postgres "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off" start >/dev/null
as_postgres "$bindir/psql" -h 127.0.0.1 -p "$port" -U postgres -qc "CREATE DATABASE taxcontrol_test" >/dev/null
echo "export TALVANE_PG_TEST='host=127.0.0.1 port=$port user=postgres dbname=taxcontrol_test'"
