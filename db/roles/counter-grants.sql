-- SPDX-License-Identifier: MIT
-- The rights of the counters' role on a talvane database in PostgreSQL. The schema belongs to the role that
-- created it (talvane-createdb run as talvane_owner), which alone may change or upgrade it; the counters'
-- role talvane_counter reads and writes rows and takes numbers from the sequences, and nothing more.
-- Run it as talvane_owner once the tables exist:  psql "host=SERVER dbname=shop user=talvane_owner" -f counter-grants.sql
-- Each statement is one line. CONNECT and TEMPORARY on the database are PUBLIC rights already.
GRANT USAGE ON SCHEMA public TO talvane_counter;
REVOKE CREATE ON SCHEMA public FROM talvane_counter;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO talvane_counter;
GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO talvane_counter;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO talvane_counter;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO talvane_counter;
