#ifndef TALMERO_SERVICES_FILES_FILES_INTERNAL_H_
#define TALMERO_SERVICES_FILES_FILES_INTERNAL_H_

// Shared internals of the file service: the name-rule builder and access to
// the table's entries. Nothing
// outside services/files includes this header.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_code.h"
#include "services/files/files.h"

namespace talmero {

/// One component of a name after the name rules.
struct NameComponent {
  char separatorBefore = '\\';  // copied unchanged from the name
  std::string text;             // "MAIL.LOG": upper case, 8.3
  std::string spelling;  // "mail.log": as given (or as the host spells it)
  bool fromCurrentDirectory = false;  // a component of the working directory
};

/// A name after the name rules: the `fullName` and its components.
struct BuiltName {
  std::string fullName;  // "C:\WORK\MAIL.LOG"
  std::vector<NameComponent> components;
};

/// Applies the name rules to `name` on top of `currentDirectory`, the
/// components of drive C:'s current directory in the host's spelling. When
/// `countCurrentDirectory` is false the length limit counts only the drive
/// and what the rules build from `name`. Raises kBadFileNumber (empty name),
/// kBadFileName and kDeviceUnavailable; `result` is unchanged then.
[[nodiscard]] ErrorCode ApplyNameRules(
    std::string_view name, std::span<const std::string> currentDirectory,
    bool countCurrentDirectory, BuiltName& result);

/// Whether `name` begins with a separator after an optional drive, so that it
/// needs no current directory.
bool IsAbsoluteName(std::string_view name);

/// Writes the component that the name rules make of the directory entry
/// `entryName` to `component` and returns true; returns false when the entry
/// cannot be named through the rules (a separator, a forbidden character, a
/// leading full stop).
bool NormalizeEntryName(std::string_view entryName, std::string& component);

/// The entry under `fileNumber`, or nullptr when the number is out of range
/// or not in use.
FileEntry* FindEntry(int fileNumber);

}  // namespace talmero

#endif  // TALMERO_SERVICES_FILES_FILES_INTERNAL_H_
