// Reading and writing the program's files through the Files seam, with device errors.
//
// A failed write or flush is offered to the DeviceErrorHandler (the device error box):
// Retry repeats it, so a user who frees space loses nothing; Abort raises the fatal halt
// (the handler does that itself). Without a handler, or for a failed read, the error is
// fatal at once with the DOS-style code of the errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device_error.h"
#include "platform/files.h"

namespace corvane::storage {

// The DOS error code that stands for an errno value (2 FILE NOT FOUND, 5 ACCESS DENIED ...).
int dos_code(int err);

class Io {
 public:
  Io(platform::FileSystem& fs, platform::DeviceErrorHandler* errors) : fs_(fs), errors_(errors) {}

  platform::FileSystem& fs() { return fs_; }

  // Writes all n bytes at offset; retries while the user asks to. Throws FatalError.
  void write(platform::File& f, const std::string& path, uint64_t offset, const void* buf, size_t n);
  // Commits the file; retries while the user asks to. Throws FatalError.
  void sync(platform::File& f, const std::string& path);
  // Reads up to n bytes at offset and returns the count; a failing read is fatal with
  // `fatal_code` (36 data file, 38 key file, 60 memo file).
  size_t read(platform::File& f, const std::string& path, uint64_t offset, void* buf, size_t n,
              int fatal_code);
  // Size of the file; fatal with fatal_code when it cannot be read.
  uint64_t size(platform::File& f, const std::string& path, int fatal_code);

 private:
  platform::FileSystem& fs_;
  platform::DeviceErrorHandler* errors_;
};

}  // namespace corvane::storage
