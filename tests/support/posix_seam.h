#ifndef TALMERO_TESTS_SUPPORT_POSIX_SEAM_H_
#define TALMERO_TESTS_SUPPORT_POSIX_SEAM_H_

// The POSIX host's seam as the tests that stub one of its calls reach it.
// On a POSIX host PosixSeam() is the run's own record of host calls and
// RealPosixCalls() the real calls. On any other host both are stand-ins of
// the same shape that the program never calls, so that those tests still
// build; each of them begins with
//   if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <type_traits>

#if defined(_WIN32)
#include <pthread.h>
#endif

#include "services/host/host_seam.h"

namespace talmero {

inline constexpr const char* kNoPosixSeam =
    "stubs a call of the POSIX host, which this host does not make";

#if defined(_WIN32)
inline constexpr bool kPosixSeam = false;

// The POSIX host's types that this host lacks, as the stand-ins name them:
// no stand-in call ever reaches one.
struct DIR;
struct dirent;
struct cpu_set_t;
struct pollfd;
using nfds_t = unsigned long;

/// The calls of the POSIX host's record, of the shape they have there.
#define TALMERO_POSIX_CALL_FIELD(Kind, field, name, real, Result, Parameters) \
  Result(*field) Parameters;
struct PosixCalls {
  TALMERO_POSIX_HOST_CALLS(TALMERO_POSIX_CALL_FIELD)
};
#undef TALMERO_POSIX_CALL_FIELD

/// A stand-in call that refuses as the host would: ENOSYS, and -1 or null.
template <class Call>
struct RefusedCall;
template <class Result, class... Parameters>
struct RefusedCall<Result (*)(Parameters...)> {
  static Result Call(Parameters...) {
    errno = ENOSYS;
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return static_cast<Result>(-1);
    }
  }
};

/// Every stand-in call fails: the tests that would reach one skip first.
inline const PosixCalls& RealPosixCalls() {
#define TALMERO_REFUSED_CALL(Kind, field, name, real, Result, Parameters) \
  .field = RefusedCall<decltype(PosixCalls::field)>::Call,
  static const PosixCalls refusing = {
      TALMERO_POSIX_HOST_CALLS(TALMERO_REFUSED_CALL)};
#undef TALMERO_REFUSED_CALL
  return refusing;
}

/// The stand-in record the stubs are written into.
inline PosixCalls& PosixSeam() {
  static PosixCalls calls = RealPosixCalls();
  return calls;
}
#else
inline constexpr bool kPosixSeam = true;

using PosixCalls = HostCalls;

/// The real host calls, as the record holds them after ResetHostCalls.
inline const PosixCalls& RealPosixCalls() {
  static const PosixCalls real = [] {
    const HostCalls current = GetHostCalls();
    ResetHostCalls();
    const HostCalls reset = GetHostCalls();
    GetHostCalls() = current;
    return reset;
  }();
  return real;
}

/// The run's record of host calls.
inline PosixCalls& PosixSeam() { return GetHostCalls(); }
#endif

}  // namespace talmero

#endif  // TALMERO_TESTS_SUPPORT_POSIX_SEAM_H_
