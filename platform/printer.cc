#include "platform/printer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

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

// How often a write that waits for the printer asks whether the user wants to stop.
constexpr int kLookMs = 20;

// Waits until fd takes bytes, timeout_ms at most (below 0: as long as it takes), asking
// stop between looks. Once stop says so, the printer is given grace_ms more to take
// something (a slow printer that is working goes on; the user's stop is kept by whoever
// asked). 0 when it takes bytes (or has failed: the next write says how), ETIMEDOUT, or
// ECANCELED when it took nothing within the grace.
template <typename Stop>
int wait_to_write(int fd, int timeout_ms, int grace_ms, Stop stop) {
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  const Clock::time_point start = Clock::now();
  Clock::time_point stopped{};
  bool stopping = false;
  for (;;) {
    if (!stopping && stop()) {
      stopping = true;
      stopped = Clock::now();
    }
    int slice = kLookMs;
    if (stopping) {
      const auto waited = since(stopped);
      if (waited >= grace_ms) return ECANCELED;
      slice = static_cast<int>(std::min<long long>(slice, grace_ms - waited));
    }
    if (timeout_ms >= 0) {
      const auto waited = since(start);
      if (waited >= timeout_ms) return ETIMEDOUT;
      slice = static_cast<int>(std::min<long long>(slice, timeout_ms - waited));
    }
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, slice);
    if (r > 0) return 0;
    if (r < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

std::string plain_reason(int err) {
  switch (err) {
    case 0: return "no error";
    case ENOENT: return "no such file or folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the disk is read-only";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENXIO: return "no device or reader is there";
    case ENODEV: return "no such device";
    case EIO: return "input/output error";
    case EPIPE: return "the reader stopped reading";
    case ETIMEDOUT: return "it took nothing for too long";
    case ECANCELED: return "stopped by the user";
    case ELOOP: return "too many symbolic links";
    case ENAMETOOLONG: return "the name is too long";
    case EBUSY: return "the device is busy";
    case ETXTBSY: return "the file is in use as a program";
    case EFBIG: return "the file is too large";
    default: break;
  }
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string Printer::reason(int err) const { return plain_reason(err); }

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
  // O_NONBLOCK lets a FIFO without a reader fail (ENXIO) instead of waiting for ever. A FIFO
  // or device keeps it: a write that would wait is polled, with the keyboard heard between
  // looks, and waits for a slow device as long as a printer would. A file drops it.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, kNewFileMode);
  if (fd < 0) return errno;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  waits_ = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
  if (flags < 0 || (!waits_ && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  fd_ = fd;
  guard_.hold();
  return 0;
}

int FilePrinter::write(std::string_view bytes) {
  written_ = 0;
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EAGAIN && waits_) {
        if (const int w = wait_to_write(fd_, -1, kStopGraceMs, [this] { return stop_wanted(); });
            w != 0) {
          return w;
        }
        continue;
      }
      return e;
    }
    if (n == 0) return EIO;
    written_ += static_cast<size_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string FilePrinter::reason(int err) const {
  // The file is created when missing, so a missing name is a folder of its path.
  if (err == ENOENT) return "the folder does not exist";
  if (err == ENXIO) return "nothing reads it (no reader or no device)";
  return plain_reason(err);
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

CommandPrinter::CommandPrinter(std::string command, int write_timeout_ms, int close_timeout_ms,
                               int stop_grace_ms)
    : command_(std::move(command)), write_timeout_ms_(write_timeout_ms),
      close_timeout_ms_(close_timeout_ms), stop_grace_ms_(stop_grace_ms) {}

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
  written_ = 0;
  if (!open_) return EBADF;
  if (child_ < 0) {
    if (only_cr(bytes)) {
      held_.append(bytes);
      written_ = bytes.size();
      return 0;
    }
    if (const int e = start(); e != 0) return e;
    if (!held_.empty()) {
      size_t sent = 0;
      if (const int e = send(held_, &sent); e != 0) return e;
      held_.clear();
    }
  }
  return send(bytes, &written_);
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

int CommandPrinter::send(std::string_view bytes, size_t* sent) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(pipe_, bytes.data(), bytes.size());
    if (n > 0) {
      *sent += static_cast<size_t>(n);
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    const int e = n < 0 ? errno : EIO;
    if (e == EINTR) continue;
    if (e == EAGAIN) {
      // A command that reads nothing times out; the user may stop the wait meanwhile.
      const int w =
          wait_to_write(pipe_, write_timeout_ms_, stop_grace_ms_, [this] { return stop_wanted(); });
      if (w == 0) continue;
      if (w == ETIMEDOUT || w == ECANCELED) return w;
    }
    // The command is gone or its pipe is broken: this job is over. The next write starts
    // the command again.
    finish(kGoneTimeoutMs);
    return e == EAGAIN ? EIO : e;
  }
  return 0;
}

void CommandPrinter::abandon() {
  if (!open_) return;
  open_ = false;
  held_.clear();
  if (child_ >= 0) finish(0, true);
  guard_.release();
}

std::string CommandPrinter::reason(int err) const {
  switch (err) {
    case ENOENT: return "no command after the |";
    case EPIPE: return "the command stopped reading";
    case ETIMEDOUT:
      if (write_timeout_ms_ < 1000) return "the command took nothing for too long";
      return "the command took nothing for " + std::to_string(write_timeout_ms_ / 1000) +
             " seconds";
    case EIO: return "the command ended with a failure";
    default: return plain_reason(err);
  }
}

int CommandPrinter::finish(int timeout_ms, bool stop_now) {
  ::close(pipe_);
  pipe_ = -1;
  const pid_t pid = child_;
  child_ = -1;
  int status = 0;
  // The wait hears the user: a stop asked for meanwhile ends the command as abandon() does.
  for (int waited = 0;; waited += kReapStepMs) {
    if (wait_for(pid, 0, &status)) break;
    if (stop_now || stop_wanted()) {
      // Its input is closed: a command that was reading ends by itself. One that reads
      // nothing is ended with the processes it started (its own process group).
      if (!wait_for(pid, stop_grace_ms_, &status)) {
        ::kill(-pid, SIGTERM);
        if (!wait_for(pid, stop_grace_ms_, &status)) {
          ::kill(-pid, SIGKILL);
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
      }
      break;
    }
    if (waited >= timeout_ms) {
      strays_.push_back(pid);
      return 0;
    }
    const timespec step{0, kReapStepMs * 1000000L};
    nanosleep(&step, nullptr);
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
