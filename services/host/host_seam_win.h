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

struct HostCalls {
  HANDLE(WINAPI* createFile)
  (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
   DWORD disposition, DWORD flags, HANDLE model);
  BOOL(WINAPI* readFile)
  (HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
   LPOVERLAPPED overlapped);
  BOOL(WINAPI* writeFile)
  (HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
   LPOVERLAPPED overlapped);
  BOOL(WINAPI* setFilePointerEx)
  (HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER place, DWORD method);
  BOOL(WINAPI* setEndOfFile)(HANDLE file);
  BOOL(WINAPI* closeHandle)(HANDLE handle);
  DWORD(WINAPI* getFileType)(HANDLE file);
  BOOL(WINAPI* getFileInformationByHandle)
  (HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
  DWORD(WINAPI* getCurrentDirectory)(DWORD size, LPWSTR buffer);
  DWORD(WINAPI* getFullPathName)
  (LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part);
  DWORD(WINAPI* getShortPathName)(LPCWSTR name, LPWSTR buffer, DWORD size);
  UINT(WINAPI* getDriveType)(LPCWSTR root);
  HANDLE(WINAPI* findFirstFile)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findNextFile)(HANDLE search, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findClose)(HANDLE search);
  BOOL(WINAPI* createDirectory)(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* getFileAttributesEx)
  (LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information);
  BOOL(WINAPI* getProcessAffinityMask)
  (HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);
  HANDLE(WINAPI* createThread)
  (LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
   LPTHREAD_START_ROUTINE body, LPVOID argument, DWORD flags, LPDWORD id);
  BOOL(WINAPI* getConsoleMode)(HANDLE console, LPDWORD mode);
  BOOL(WINAPI* getConsoleScreenBufferInfo)
  (HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO information);
  UINT(WINAPI* getConsoleOutputCP)();
  BOOL(WINAPI* setConsoleOutputCP)(UINT codePage);
  BOOL(WINAPI* setConsoleTextAttribute)(HANDLE console, WORD attributes);
  BOOL(WINAPI* writeConsoleOutputCharacter)
  (HANDLE console, LPCWSTR characters, DWORD count, COORD at, LPDWORD written);
  BOOL(WINAPI* fillConsoleOutputCharacter)
  (HANDLE console, WCHAR character, DWORD count, COORD at, LPDWORD written);
  BOOL(WINAPI* fillConsoleOutputAttribute)
  (HANDLE console, WORD attribute, DWORD count, COORD at, LPDWORD written);
  BOOL(WINAPI* scrollConsoleScreenBuffer)
  (HANDLE console, const SMALL_RECT* rows, const SMALL_RECT* clip, COORD to,
   const CHAR_INFO* fill);
  BOOL(WINAPI* setConsoleCursorPosition)(HANDLE console, COORD at);
};
/// The run-wide record of host calls.
HostCalls& GetHostCalls();
/// Puts the real host calls back into the record.
void ResetHostCalls();

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_HOST_SEAM_WIN_H_
