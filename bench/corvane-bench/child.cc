/*
 * Forks, runs the callback in the child and reduces the child's exit to a bool, blocking the
 * parent until then.
 */
#include "bench/corvane-bench/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "base/errors.h"

namespace corvane::bench {

bool in_child(const std::string& label, const std::function<void()>& fn) {
  // Otherwise fork would copy unwritten output into the child, which would print it again.
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int status = 0;
    try {
      fn();
    } catch (const FatalError& e) {
      std::fprintf(stderr, "%s: fatal error %d (%s) %s %s\n", label.c_str(), e.code,
                   std::string(error_text(e.code)).c_str(), e.file.c_str(), e.detail.c_str());
      status = 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", label.c_str(), e.what());
      status = 1;
    }
    // _exit does not flush stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
  }
  int status = 0;
  // A child killed by a signal fails WIFEXITED, so it counts as failed.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvane::bench
