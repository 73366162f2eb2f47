#ifndef TALMERO_SERVICES_HOST_HOST_WIN_NAMES_H_
#define TALMERO_SERVICES_HOST_HOST_WIN_NAMES_H_

// The names of the Windows floor: a host path's bytes as the UTF-16 name
// the system takes (code page 437, so that every byte has one meaning), the
// way back, and the names of the system's devices. Nothing outside
// services/host and its tests includes this header.

#include <string>
#include <string_view>

namespace talmero {

/// The UTF-16 name of the host path `path`, its bytes read as code page 437
/// (ASCII below 80h, as the system's own conversion has it).
std::wstring SystemName(std::string_view path);

/// SystemName of a full host path ("D:\\HUB\\MAIL ") in the verbatim
/// form ("\\\\?\\D:\\HUB\\MAIL "), in which the system neither strips a
/// trailing blank or full stop nor limits the length; any other path as
/// SystemName gives it.
std::wstring VerbatimName(std::string_view path);

/// Writes the code page 437 bytes of the UTF-16 name `wide` to `bytes` and
/// returns true; false, with `bytes` unchanged, when a character of it has
/// no byte there.
bool NarrowName(const wchar_t* wide, std::string& bytes);

/// Whether the last component of the host path `path` names one of the
/// system's devices rather than a file: CON, PRN, AUX, NUL, COM1 to COM9 and
/// LPT1 to LPT9 (and COM and LPT with a superscript digit), in any case,
/// with any extension and blanks before it, and the console's CONIN$ and
/// CONOUT$.
bool NamesReservedDevice(std::string_view path);

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_HOST_WIN_NAMES_H_
