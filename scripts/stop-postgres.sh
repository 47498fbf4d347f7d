#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Stops the server that start-postgres.sh started.
set -u
dir="${PGTEST_DIR:-/tmp/taxcontrol-pgtest}"
bindir=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -f "$dir/data/postmaster.pid" ] && runuser -u postgres -- "$bindir/pg_ctl" -D "$dir/data" -m fast stop >/dev/null 2>&1
exit 0
