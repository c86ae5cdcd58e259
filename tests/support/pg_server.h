// A throw-away PostgreSQL server for tests: a cluster made by initdb in a temporary folder,
// reached only through a Unix socket in that folder (no network port), stopped and removed
// when the object goes. As root the server runs as the unprivileged user nobody, since
// PostgreSQL refuses to run as root. No test needs a server that is already running.
#pragma once

#include <string>

namespace corvane::testing {

class PgServer {
 public:
  PgServer() = default;
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Why there can be no server here (the binaries are not installed ...), empty when one
  // can be had: the caller then skips.
  static std::string unavailable();
  // Makes and starts the cluster. Returns an empty string, or what went wrong.
  std::string start();
  bool running() const { return started_; }
  // The temporary folder (the socket lies in it).
  const std::string& dir() const { return dir_; }

  // A libpq connection string for database db as the cluster's owner.
  std::string conninfo(const std::string& db = "postgres") const;
  // Makes a new empty database and gives its connection string.
  std::string fresh_database();

  // Runs psql with the given arguments on database db; returns its output and sets *status.
  std::string psql(const std::string& args, int* status, const std::string& db = "postgres");
  // The rows of one SQL statement on db, as psql -At gives them (no trailing newline).
  std::string query(const std::string& sql, const std::string& db = "postgres");

  // Runs a shell command (as nobody when root), bounded in time; returns its output.
  static std::string run(const std::string& cmd, int* status);

 private:
  std::string dir_;
  bool started_ = false;
  int databases_ = 0;
};

}  // namespace corvane::testing
