// The printer device PRN as a byte stream.
//
// open/write/close return 0 on success or an errno value. The runtime turns a failure into
// the device error box for PRN and acts on the user's answer (retry, fail, ignore, abort).
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual int open() = 0;
  virtual int write(std::string_view bytes) = 0;
  virtual int close() = 0;
};

// Appends raw bytes to a file, character device or FIFO (CORVANE_PRINTER, default PRN.TXT).
class FilePrinter : public Printer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;
  int open() override;
  int write(std::string_view bytes) override;
  int close() override;

 private:
  std::string path_;
  int fd_ = -1;
};

// Keeps what was printed in memory; tests read bytes() and can make writes fail.
class MemoryPrinter : public Printer {
 public:
  int open() override;
  int write(std::string_view bytes) override;
  int close() override;

  const std::string& bytes() const { return bytes_; }
  // The next `count` writes fail with `err` (0 = none).
  void fail_writes(int count, int err) { fail_count_ = count; fail_err_ = err; }
  int opens() const { return opens_; }

 private:
  std::string bytes_;
  int fail_count_ = 0;
  int fail_err_ = 0;
  int opens_ = 0;
};

}  // namespace corvane::platform
