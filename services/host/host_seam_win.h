/*
 * Turns one list of Win32 calls into a record of function pointers, so that code calling through
 * the record reaches either the system or whatever a test has put in a field. The list is expanded
 * once here, with a macro that makes each entry a member. Callers get the record by reference from
 * GetHostCalls, so assigning to a field changes what later calls through that field reach. A stub
 * therefore outlives the test that set it unless ResetHostCalls runs, which the tests' fixture
 * does in TearDown. The type and both functions share their names with the POSIX seam, and _WIN32
 * decides which set is declared.
 */
#ifndef TALMERO_SERVICES_HOST_HOST_SEAM_WIN_H_
#define TALMERO_SERVICES_HOST_HOST_SEAM_WIN_H_

// The seam under the host floor on a Windows host: the system calls of the
// run, one run-wide record that defaults to the real calls. A test swaps one
// of them for a failing stub (setting the thread's last error as the system
// would), or the console's for a screen buffer in memory, and puts the real
// ones back with ResetHostCalls. Each answers as the system call of its name
// does. Only services/host and tests include
// this header.

#include <windows.h>

namespace talmero {

/// The Windows host's calls, each named once, as
///   X(Kind, field, "host name", real call, result, (parameters))
/// as the POSIX host's list names its own (host_seam.h): the record and
/// its real calls are made from it.
// clang-format off
#define TALMERO_WINDOWS_HOST_CALLS(X)                                         \
  X(CreateFile, createFile, "CreateFileW", ::CreateFileW, HANDLE,             \
    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, \
     DWORD disposition, DWORD flags, HANDLE model))                           \
  X(ReadFile, readFile, "ReadFile", ::ReadFile, BOOL,                         \
    (HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,                   \
     LPOVERLAPPED overlapped))                                                \
  X(WriteFile, writeFile, "WriteFile", ::WriteFile, BOOL,                     \
    (HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,               \
     LPOVERLAPPED overlapped))                                                \
  X(SetFilePointerEx, setFilePointerEx, "SetFilePointerEx",                   \
    ::SetFilePointerEx, BOOL,                                                 \
    (HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER place,               \
     DWORD method))                                                           \
  X(SetEndOfFile, setEndOfFile, "SetEndOfFile", ::SetEndOfFile, BOOL,         \
    (HANDLE file))                                                            \
  X(CloseHandle, closeHandle, "CloseHandle", ::CloseHandle, BOOL,             \
    (HANDLE handle))                                                          \
  X(GetFileType, getFileType, "GetFileType", ::GetFileType, DWORD,            \
    (HANDLE file))                                                            \
  X(GetFileInformationByHandle, getFileInformationByHandle,                   \
    "GetFileInformationByHandle",                                             \
    RealGetFileInformationByHandle, BOOL,                                     \
    (HANDLE file, LPBY_HANDLE_FILE_INFORMATION information))                  \
  X(GetCurrentDirectory, getCurrentDirectory, "GetCurrentDirectoryW",         \
    ::GetCurrentDirectoryW, DWORD,                                            \
    (DWORD size, LPWSTR buffer))                                              \
  X(GetFullPathName, getFullPathName, "GetFullPathNameW",                     \
    ::GetFullPathNameW, DWORD,                                                \
    (LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part))                  \
  X(GetShortPathName, getShortPathName, "GetShortPathNameW",                  \
    ::GetShortPathNameW, DWORD,                                               \
    (LPCWSTR name, LPWSTR buffer, DWORD size))                                \
  X(GetDriveType, getDriveType, "GetDriveTypeW", ::GetDriveTypeW, UINT,       \
    (LPCWSTR root))                                                           \
  X(FindFirstFile, findFirstFile, "FindFirstFileW", ::FindFirstFileW, HANDLE, \
    (LPCWSTR pattern, LPWIN32_FIND_DATAW found))                              \
  X(FindNextFile, findNextFile, "FindNextFileW", ::FindNextFileW, BOOL,       \
    (HANDLE search, LPWIN32_FIND_DATAW found))                                \
  X(FindClose, findClose, "FindClose", ::FindClose, BOOL,                     \
    (HANDLE search))                                                          \
  X(CreateDirectory, createDirectory, "CreateDirectoryW",                     \
    ::CreateDirectoryW, BOOL,                                                 \
    (LPCWSTR name, LPSECURITY_ATTRIBUTES security))                           \
  X(GetFileAttributesEx, getFileAttributesEx, "GetFileAttributesExW",         \
    ::GetFileAttributesExW, BOOL,                                             \
    (LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information))         \
  X(GetProcessAffinityMask, getProcessAffinityMask, "GetProcessAffinityMask", \
    ::GetProcessAffinityMask, BOOL,                                           \
    (HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask))          \
  X(CreateThread, createThread, "CreateThread", ::CreateThread, HANDLE,       \
    (LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,                        \
     LPTHREAD_START_ROUTINE body, LPVOID argument, DWORD flags, LPDWORD id))  \
  X(GetConsoleMode, getConsoleMode, "GetConsoleMode", ::GetConsoleMode, BOOL, \
    (HANDLE console, LPDWORD mode))                                           \
  X(GetConsoleScreenBufferInfo, getConsoleScreenBufferInfo,                   \
    "GetConsoleScreenBufferInfo",                                             \
    ::GetConsoleScreenBufferInfo, BOOL,                                       \
    (HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO information))                \
  X(GetConsoleOutputCP, getConsoleOutputCP, "GetConsoleOutputCP",             \
    ::GetConsoleOutputCP, UINT,                                               \
    ())                                                                       \
  X(SetConsoleOutputCP, setConsoleOutputCP, "SetConsoleOutputCP",             \
    ::SetConsoleOutputCP, BOOL,                                               \
    (UINT codePage))                                                          \
  X(SetConsoleTextAttribute, setConsoleTextAttribute,                         \
    "SetConsoleTextAttribute",                                                \
    ::SetConsoleTextAttribute, BOOL,                                          \
    (HANDLE console, WORD attributes))                                        \
  X(WriteConsoleOutputCharacter, writeConsoleOutputCharacter,                 \
    "WriteConsoleOutputCharacterW",                                           \
    ::WriteConsoleOutputCharacterW, BOOL,                                     \
    (HANDLE console, LPCWSTR characters, DWORD count, COORD at,               \
     LPDWORD written))                                                        \
  X(FillConsoleOutputCharacter, fillConsoleOutputCharacter,                   \
    "FillConsoleOutputCharacterW",                                            \
    ::FillConsoleOutputCharacterW, BOOL,                                      \
    (HANDLE console, WCHAR character, DWORD count, COORD at,                  \
     LPDWORD written))                                                        \
  X(FillConsoleOutputAttribute, fillConsoleOutputAttribute,                   \
    "FillConsoleOutputAttribute",                                             \
    ::FillConsoleOutputAttribute, BOOL,                                       \
    (HANDLE console, WORD attribute, DWORD count, COORD at, LPDWORD written)) \
  X(ScrollConsoleScreenBuffer, scrollConsoleScreenBuffer,                     \
    "ScrollConsoleScreenBufferW",                                             \
    ::ScrollConsoleScreenBufferW, BOOL,                                       \
    (HANDLE console, const SMALL_RECT* rows, const SMALL_RECT* clip,          \
     COORD to, const CHAR_INFO* fill))                                        \
  X(SetConsoleCursorPosition, setConsoleCursorPosition,                       \
    "SetConsoleCursorPosition",                                               \
    ::SetConsoleCursorPosition, BOOL,                                         \
    (HANDLE console, COORD at))
// clang-format on

#define TALMERO_HOST_CALL_FIELD(Kind, field, name, real, Result, Parameters) \
  Result(WINAPI* field) Parameters;
// The members are plain pointers without initializers, so a HostCalls made as a local variable
// holds no usable call until each field is set. A stub must be a function or a lambda that
// captures nothing, since only those convert to such a pointer; what it needs to remember lives
// outside it, as the names test keeps its directory in a namespace-scope string. WINAPI is part of
// each pointer's type: on 32-bit x86 it means __stdcall, on x64 it changes nothing. The fields are
// not atomic, so swapping one while another thread calls through it is a data race.
struct HostCalls {
  // Each entry becomes one member made from its field, result and parameter list; the kind, host
  // name and real call go unused in this expansion. The getDriveType entry, for example, yields
  // UINT(WINAPI* getDriveType)(LPCWSTR root). The list's own parentheses keep its commas within
  // one macro argument, and the empty pair of getConsoleOutputCP gives a call without parameters.
  // A new entry must match its real call's signature exactly, as function pointers of different
  // types do not convert. The small first letter keeps a field such as createFile apart from the
  // CreateFile macro of windows.h. Members stand in the list's order.
  TALMERO_WINDOWS_HOST_CALLS(TALMERO_HOST_CALL_FIELD)
};
#undef TALMERO_HOST_CALL_FIELD
/// The run-wide record of host calls.
HostCalls& GetHostCalls();
/// Puts the real host calls back into the record.
void ResetHostCalls();

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_HOST_SEAM_WIN_H_
