#include "platform/printer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace corvane::platform {

namespace {
constexpr mode_t kNewFileMode = 0644;
constexpr const char* kShell = "/bin/sh";
constexpr const char* kNoOutput = "/dev/null";
constexpr int kReapStepMs = 5;
// How long a command whose pipe broke is given to end before it is left to finish alone.
constexpr int kGoneTimeoutMs = 1000;

// Signals the command gets with their default action and unblocked, whatever the program
// has done with them.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN,
                                   SIGTTOU, SIGHUP, SIGTERM, SIGCHLD, SIGWINCH};

bool only_cr(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\r'; });
}

std::string trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// Waits up to timeout_ms for pid to end; true with its wait status when it has.
bool wait_for(pid_t pid, int timeout_ms, int* status) {
  for (int waited = 0;; waited += kReapStepMs) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      *status = 0;  // not our child any more: nothing to wait for
      return true;
    }
    if (waited >= timeout_ms) return false;
    const timespec step{0, kReapStepMs * 1000000L};
    nanosleep(&step, nullptr);
  }
}

}  // namespace

// ---- SigpipeGuard ----

void SigpipeGuard::hold() {
  if (held_) return;
  sigset_t pipe, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  already_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  held_ = true;
}

void SigpipeGuard::release() {
  if (!held_) return;
  held_ = false;
  sigset_t pipe, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  if (!already_pending_ && sigismember(&pending, SIGPIPE) == 1) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe, nullptr, &no_wait) < 0 && errno == EINTR) {}
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

// ---- FilePrinter ----

FilePrinter::~FilePrinter() { close(); }

int FilePrinter::open() {
  if (fd_ >= 0) return 0;
  // Append mode, so that what an earlier run printed stays; a device or FIFO opens the same way.
  // O_NONBLOCK lets a FIFO without a reader fail (ENXIO) instead of waiting for ever; it is
  // cleared again so that writes wait for a slow device as a printer would.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, kNewFileMode);
  if (fd < 0) return errno;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  guard_.hold();
  return 0;
}

int FilePrinter::write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int FilePrinter::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  const int e = rc < 0 && errno != EINTR ? errno : 0;
  fd_ = -1;
  guard_.release();
  return e;
}

// ---- CommandPrinter ----

CommandPrinter::CommandPrinter(std::string command, int write_timeout_ms, int close_timeout_ms)
    : command_(std::move(command)), write_timeout_ms_(write_timeout_ms),
      close_timeout_ms_(close_timeout_ms) {}

CommandPrinter::~CommandPrinter() {
  // CR bytes still kept belong to a listing that never started; a job of them alone would
  // print nothing, so none is started for them.
  close();
  reap_strays();
}

int CommandPrinter::open() {
  if (open_) return 0;
  if (command_.empty()) return ENOENT;
  reap_strays();
  guard_.hold();
  open_ = true;
  return 0;
}

int CommandPrinter::write(std::string_view bytes) {
  if (!open_) return EBADF;
  if (child_ < 0) {
    if (only_cr(bytes)) {
      held_.append(bytes);
      return 0;
    }
    if (const int e = start(); e != 0) return e;
    if (!held_.empty()) {
      if (const int e = send(held_); e != 0) return e;
      held_.clear();
    }
  }
  return send(bytes);
}

int CommandPrinter::close() {
  if (!open_) return 0;
  open_ = false;
  const int e = child_ >= 0 ? finish(close_timeout_ms_) : 0;
  guard_.release();
  return e;
}

int CommandPrinter::start() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) < 0) return errno;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kNoOutput, O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : kDefaultSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own: keys typed at the terminal are the program's, not the command's.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::string shell = kShell, dash_c = "-c";
  char* argv[] = {shell.data(), dash_c.data(), command_.data(), nullptr};
  pid_t pid = -1;
  const int e = posix_spawn(&pid, kShell, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (e != 0) {
    ::close(fds[1]);
    return e;
  }
  // Writes that would wait are polled, so that a command that reads nothing times out.
  const int flags = fcntl(fds[1], F_GETFL);
  if (flags >= 0) fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
  pipe_ = fds[1];
  child_ = pid;
  return 0;
}

int CommandPrinter::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(pipe_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{pipe_, POLLOUT, 0};
      const int r = ::poll(&p, 1, write_timeout_ms_);
      if (r > 0 || (r < 0 && errno == EINTR)) continue;
      if (r == 0) return ETIMEDOUT;
    }
    // The command is gone or its pipe is broken: this job is over. The next write starts
    // the command again.
    const int e = n < 0 ? errno : EIO;
    finish(kGoneTimeoutMs);
    return e;
  }
  return 0;
}

int CommandPrinter::finish(int timeout_ms) {
  ::close(pipe_);
  pipe_ = -1;
  const pid_t pid = child_;
  child_ = -1;
  int status = 0;
  if (!wait_for(pid, timeout_ms, &status)) {
    strays_.push_back(pid);
    return 0;
  }
  last_status_ = status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EIO;
}

void CommandPrinter::reap_strays() {
  std::erase_if(strays_, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

std::unique_ptr<Printer> printer_for(std::string_view setting) {
  if (!setting.empty() && setting.front() == '|') {
    return std::make_unique<CommandPrinter>(trimmed(setting.substr(1)));
  }
  return std::make_unique<FilePrinter>(std::string(setting));
}

// ---- MemoryPrinter ----

int MemoryPrinter::open() {
  ++opens_;
  return 0;
}

int MemoryPrinter::write(std::string_view bytes) {
  ++writes_;
  if (fail_count_ > 0 && fail_err_ != 0) {
    --fail_count_;
    return fail_err_;
  }
  bytes_.append(bytes);
  return 0;
}

int MemoryPrinter::close() { return 0; }

}  // namespace corvane::platform
