/*
 * Groups errno values under the few faults the error box can name. Unlisted values, 0 included,
 * fall to General, and no errno here gives OutOfPaper.
 */
#include "platform/device_error.h"

#include <cerrno>

namespace corvane::platform {

DeviceFault fault_from_errno(int err) {
  switch (err) {
    case EROFS:
    case EACCES:
    case EPERM: return DeviceFault::WriteProtected;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case EAGAIN:
    case EBUSY:
    case ETIMEDOUT: return DeviceFault::NotReady;
    case EBADMSG: return DeviceFault::CrcError;
    case ESPIPE:
    case EOVERFLOW: return DeviceFault::SectorNotFound;
    case ENOSPC:
    case EDQUOT: return DeviceFault::DiskFull;
    default:  // EIO and the rest
      return DeviceFault::General;
  }
}

}  // namespace corvane::platform
