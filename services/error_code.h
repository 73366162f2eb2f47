#ifndef TALMERO_SERVICES_ERROR_CODE_H_
#define TALMERO_SERVICES_ERROR_CODE_H_

#include <cstdint>
#include <ostream>

namespace talmero {

/// The code carried by every failure of a primitive operation. Zero means
/// success; every other value is the number the failure report looks up.
enum class ErrorCode : std::uint8_t {
  kNone = 0,
  kReturnWithoutGosub = 3,
  kOutOfData = 4,
  kIllegalFunctionCall = 5,  // an argument outside its allowed range
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kTypeMismatch = 13,  // a type mark that does not suit its number
  kOutOfTextSpace = 14,
  kDeviceFault = 25,  // the drive reported a write fault
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// Prints the code as its number, so that test failures read "52".
inline void PrintTo(ErrorCode code, std::ostream* os) {
  *os << static_cast<int>(code);
}
inline std::ostream& operator<<(std::ostream& os, ErrorCode code) {
  return os << static_cast<int>(code);
}

}  // namespace talmero

#endif  // TALMERO_SERVICES_ERROR_CODE_H_
