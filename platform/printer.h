// The printer device PRN as a byte stream.
//
// open/write/close return 0 on success or an errno value. The runtime turns a failure into
// the device error box for PRN and acts on the user's answer (retry, fail, ignore, abort).
// One print-out is one open ... close; the runtime opens the printer once for the printer
// reset and once for the listing.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

class Printer {
 public:
  // How long a printer is still waited for once the user has asked to stop.
  static constexpr int kStopGraceMs = 500;

  virtual ~Printer() = default;
  virtual int open() = 0;
  virtual int write(std::string_view bytes) = 0;
  virtual int close() = 0;
  // Ends the print-out now, without waiting for the printer to take what it still has (the
  // user stopped a print-out the printer does not take). A command is given a moment to
  // end, then stopped.
  virtual void abandon() { close(); }
  // Where the print-outs go, as the user would name it ("PRN.TXT", "lp -o raw").
  virtual std::string where() const { return "PRN"; }
  // The file the print-outs are written into, as set; empty when they go to no file.
  virtual std::string file() const { return {}; }
  // Bytes of the last write that reached the printer before it failed; the rest of that
  // write did not.
  virtual size_t written() const { return 0; }
  // The reason for a failure with err, in plain words ("the folder does not exist").
  virtual std::string reason(int err) const;

  // While a write waits for a printer that takes nothing, `stop` is asked a few times a
  // second; once it answers true the printer is given kStopGraceMs more to take something,
  // then the write gives up with ECANCELED. None by default.
  void while_waiting(std::function<bool()> stop) { stop_ = std::move(stop); }

 protected:
  bool stop_wanted() const { return stop_ && stop_(); }

 private:
  std::function<bool()> stop_;
};

// The reason for err in plain words, for a printer or a file ("permission denied").
std::string plain_reason(int err);

// Holds SIGPIPE back from hold() to release(). Writing to a FIFO or pipe whose reader has
// gone raises SIGPIPE, whose default action ends the process on the spot with the terminal
// still taken over; held back, the write fails with EPIPE instead and the failure reaches
// the caller (the device error box). release() takes off a SIGPIPE raised meanwhile and
// puts the signal mask back. Held once per print-out, not once per write.
class SigpipeGuard {
 public:
  SigpipeGuard() = default;
  ~SigpipeGuard() { release(); }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void hold();
  void release();

 private:
  bool held_ = false;
  bool already_pending_ = false;
  sigset_t old_{};
};

// Appends raw bytes to a file, character device or FIFO (CORVANE_PRINTER, default PRN.TXT).
// A FIFO or device that takes nothing makes a write wait as long as it takes, asking the
// stop of while_waiting() meanwhile.
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;
  int open() override;
  int write(std::string_view bytes) override;
  int close() override;
  std::string where() const override { return path_; }
  std::string file() const override { return path_; }
  size_t written() const override { return written_; }
  std::string reason(int err) const override;

 private:
  std::string path_;
  int fd_ = -1;
  bool waits_ = false;  // a FIFO or device: writes that would wait are polled
  size_t written_ = 0;
  SigpipeGuard guard_;
};

// Runs a command for each print-out and writes the print-out to its standard input
// (CORVANE_PRINTER="|lp -o raw"). The command is run as the user wrote it, by /bin/sh -c
// with that text alone: the printed bytes reach it only through the pipe, never its
// command line. Its output goes to /dev/null, so that it cannot write over the screen.
//
// The command starts with the first write of a print-out that sends more than CR bytes. A
// print-out of CR bytes alone (the printer reset before every listing) starts no command:
// its bytes are kept and sent ahead of the next print-out, so that each listing is one
// print job whose bytes are exactly those of the listing with its reset.
//
// A command that ends or stops reading makes a write fail with EPIPE; the next write (the
// user's Retry) starts the command again. A pipe that takes nothing for write_timeout_ms
// fails with ETIMEDOUT, as a printer that is not ready; the stop of while_waiting() is asked
// meanwhile. close() waits up to close_timeout_ms for the command to end and returns EIO
// when it ended with a failure (exit status not 0, or a signal); a command still running
// then is left to finish and reaped later. That wait asks the stop of while_waiting() too.
// abandon(), or a stop asked for while close() waits, gives the command stop_grace_ms
// to end once its input is closed, then ends its process group (SIGTERM, then SIGKILL) and
// reaps it.
class CommandPrinter : public Printer {
 public:
  static constexpr int kWriteTimeoutMs = 15000;
  static constexpr int kCloseTimeoutMs = 10000;

  explicit CommandPrinter(std::string command, int write_timeout_ms = kWriteTimeoutMs,
                          int close_timeout_ms = kCloseTimeoutMs, int stop_grace_ms = kStopGraceMs);
  ~CommandPrinter() override;
  CommandPrinter(const CommandPrinter&) = delete;
  CommandPrinter& operator=(const CommandPrinter&) = delete;
  int open() override;
  int write(std::string_view bytes) override;
  int close() override;
  void abandon() override;
  std::string where() const override { return command_; }
  size_t written() const override { return written_; }
  std::string reason(int err) const override;

  // The wait status of the last command that ended (from waitpid), -1 before any.
  int last_status() const { return last_status_; }

 private:
  int start();
  // Closes the pipe and waits up to timeout_ms for the command; 0 when it ended well or
  // is still running. With stop_now, or when the stop of while_waiting() answers true
  // meanwhile, the command is given stop_grace_ms_ and then ended.
  int finish(int timeout_ms, bool stop_now = false);
  // Writes bytes to the pipe, adding what it took to *sent.
  int send(std::string_view bytes, size_t* sent);
  void reap_strays();

  std::string command_;
  int write_timeout_ms_;
  int close_timeout_ms_;
  int stop_grace_ms_;
  bool open_ = false;
  int pipe_ = -1;              // write end of the command's standard input
  pid_t child_ = -1;           // the running command of this print-out
  std::vector<pid_t> strays_;  // commands that outlived their close
  std::string held_;           // CR bytes of a print-out that started no command
  size_t written_ = 0;         // bytes of the last write that reached the pipe
  int last_status_ = -1;
  SigpipeGuard guard_;
};

// The printer CORVANE_PRINTER names: "|command" runs a command, anything else is a file,
// character device or FIFO.
std::unique_ptr<Printer> printer_for(std::string_view setting);

// Keeps what was printed in memory; tests read bytes() and can make writes fail.
class MemoryPrinter : public Printer {
 public:
  int open() override;
  int write(std::string_view bytes) override;
  int close() override;

  const std::string& bytes() const { return bytes_; }
  // The next `count` writes fail with `err` (0 = none).
  void fail_writes(int count, int err) {
    fail_count_ = count;
    fail_err_ = err;
  }
  int opens() const { return opens_; }
  int writes() const { return writes_; }

 private:
  std::string bytes_;
  int fail_count_ = 0;
  int fail_err_ = 0;
  int opens_ = 0;
  int writes_ = 0;
};

}  // namespace corvane::platform
