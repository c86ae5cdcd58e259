-- Sets up a PostgreSQL database for Corvane with the least rights each role needs.
-- Run once as a superuser (or a role with CREATEROLE and CREATEDB):
--
--   psql -d postgres -v ON_ERROR_STOP=1 -f scripts/pg-setup.sql
--
-- It makes
--   corvane_owner    the owner of the database and of the records' layout; the layout is
--                    made by the first start as this role (corvane --database ... or
--                    corvane-export DIR --to ...), never by an officer
--   corvane_officer  a group role holding what an officer needs: read, add, change and
--                    delete records, hand out record numbers; nothing else (no table can
--                    be made, dropped or emptied, the layout's version is read-only)
--   corvane          the database
-- Give each officer a login role of their own in the officers' group (the officer is then
-- known to the server by that role), for example:
--   CREATE ROLE officer_garcia LOGIN IN ROLE corvane_officer;
-- and a password with \password officer_garcia, or peer or certificate authentication in
-- pg_hba.conf. The program takes passwords only from ~/.pgpass or PGPASSWORD.

CREATE ROLE corvane_owner LOGIN;
CREATE ROLE corvane_officer NOLOGIN;
CREATE DATABASE corvane OWNER corvane_owner;

\connect corvane

REVOKE ALL ON DATABASE corvane FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE corvane TO corvane_officer;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO corvane_officer;
GRANT CREATE ON SCHEMA public TO corvane_owner;

-- What the owner makes from now on (the layout), officers may use as the program does.
ALTER DEFAULT PRIVILEGES FOR ROLE corvane_owner IN SCHEMA public
  GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO corvane_officer;
ALTER DEFAULT PRIVILEGES FOR ROLE corvane_owner IN SCHEMA public
  GRANT USAGE, SELECT ON SEQUENCES TO corvane_officer;
