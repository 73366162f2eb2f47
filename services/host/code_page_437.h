#ifndef TALMERO_SERVICES_HOST_CODE_PAGE_437_H_
#define TALMERO_SERVICES_HOST_CODE_PAGE_437_H_

// The PC character set (code page 437) as Unicode code points, both ways:
// ASCII below 80h, controls included, as the systems' own conversions of
// the code page have it, and the code page's letters, lines and symbols
// from 80h up. Portable: it includes no header of the operating system.

namespace talmero {

/// The code point that byte `byte` stands for.
char32_t Cp437CodePoint(unsigned char byte);

/// Writes the byte of code page 437 that stands for `codePoint` to `byte`
/// and returns true; false, with `byte` unchanged, when none does.
bool Cp437ByteOf(char32_t codePoint, char& byte);

}  // namespace talmero

#endif  // TALMERO_SERVICES_HOST_CODE_PAGE_437_H_
