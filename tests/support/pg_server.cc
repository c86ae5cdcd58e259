/*
 * Drives the PostgreSQL tools as shell commands: start makes a cluster with initdb and brings it
 * up with pg_ctl, and SQL goes through psql. These commands pass through run, which hands back
 * output and exit status together. Callers ask unavailable first, then call start, and only then
 * use databases, since the connection strings are built on the folder that start sets.
 */
#include "tests/support/pg_server.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace corvane::testing {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

std::string quoted(const std::string& s) {
  std::string out = "'";
  // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string PgServer::run(const std::string& cmd, int* status) {
  // Standard error joins the output so that a caller can report why a command failed; timeout
  // stops one that runs past 60 seconds.
  std::string full =
      "timeout 60 " + std::string(::geteuid() == 0 ? "runuser -u nobody -- " : "") + cmd + " 2>&1";
  std::FILE* p = ::popen(full.c_str(), "r");
  if (!p) {
    *status = -1;
    return {};
  }
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  *status = ::pclose(p);
  return out;
}

std::string PgServer::unavailable() {
  if (!std::filesystem::exists(std::string(kBin) + "/initdb"))
    return "PostgreSQL 15 is not installed (Debian package postgresql)";
  if (::geteuid() == 0 && std::system("runuser -u nobody -- true >/dev/null 2>&1") != 0)
    return "running as root and cannot run the server as user nobody";
  return {};
}

std::string PgServer::start() {
  std::string tmpl = "/tmp/corvane-pg-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return "no temporary folder";
  // Kept before initdb runs, so the destructor removes the folder even if a later step fails.
  dir_ = tmpl;
  ::chmod(dir_.c_str(), 0777);
  int st = 0;
  std::string out = run(std::string(kBin) + "/initdb -D " + dir_ +
                            "/data -U corvane -A trust -E UTF8 --no-locale --no-sync",
                        &st);
  if (st != 0) return "initdb failed: " + out;
  // With -w pg_ctl returns once the server is ready, waiting at most 30 seconds, so queries may
  // follow at once.
  out = run(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -l " + dir_ +
                "/log -w -t 30 -o \"-k " + dir_ + " -c listen_addresses='' -F\" start",
            &st);
  if (st != 0) return "the server did not start: " + out;
  started_ = true;
  return {};
}

PgServer::~PgServer() {
  int st = 0;
  if (started_)
    run(std::string(kBin) + "/pg_ctl -D " + dir_ + "/data -m immediate -w -t 30 stop", &st);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PgServer::conninfo(const std::string& db) const {
  return "host=" + dir_ + " user=corvane dbname=" + db;
}

std::string PgServer::fresh_database() {
  // Counted up before use: the first database is corvane_1, the next corvane_2.
  const std::string name = "corvane_" + std::to_string(++databases_);
  query("CREATE DATABASE " + name);
  return conninfo(name);
}

std::string PgServer::psql(const std::string& args, int* status, const std::string& db) {
  return run("psql -h " + dir_ + " -U corvane -d " + db + " -X -q " + args, status);
}

std::string PgServer::query(const std::string& sql, const std::string& db) {
  int st = 0;
  std::string out = psql("-At -c " + quoted(sql), &st, db);
  // The error text stands in for the rows, so a comparison with expected rows fails and shows it.
  if (st != 0) return "psql failed: " + out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace corvane::testing
