// The answer to a device error (a disk that cannot be written, a printer off line).
//
// Layers that do I/O call a DeviceErrorHandler when an operation fails; the runtime's
// handler shows the device error box and returns the user's choice. A disk offers only
// Retry and Abort; a device (PRN) also Fail and Ignore. Abort never returns: the handler
// raises the fatal halt with code 71 "CRITICAL ERROR ABORT".
#pragma once

#include <string>

namespace corvane::platform {

enum class DeviceAnswer { Retry, Abort, Fail, Ignore };

enum class DeviceFault {
  WriteProtected,  // "Write to write protected disk"
  NotReady,        // "Device not ready" (PRN: "Printer off-line")
  CrcError,        // "CRC data error"
  SectorNotFound,  // "Sector not found"
  OutOfPaper,      // "Printer out of paper"
  DiskFull,        // "Disk full": no space left, or the user's quota used up
  General,         // "General failure" (PRN: "Printer off-line")
};

// Maps an errno value to the fault the box names.
DeviceFault fault_from_errno(int err);

class DeviceErrorHandler {
 public:
  virtual ~DeviceErrorHandler() = default;
  // A disk read or write failed on the file at path.
  virtual DeviceAnswer disk_error(const std::string& path, bool writing, int err) = 0;
  // The printer device failed.
  virtual DeviceAnswer device_error(const std::string& device, int err) = 0;
};

}  // namespace corvane::platform
