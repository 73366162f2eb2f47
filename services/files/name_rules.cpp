// The name rules: how a name the program gives becomes a `fullName`, drive,
// directory and 8.3 components, upper case.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/files.h"
#include "services/files/files_internal.h"

namespace talmero {
namespace {

// The drive of BuildFullName, the one drive of its examples.
constexpr char kCurrentDrive = 'C';
// With IsForbidden, the dot rules and these two limits, a component holds at most 12 characters:
// 8, a full stop and 3.
constexpr std::size_t kMaxBaseLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;

// Touches only a to z, whatever the locale, so a byte such as 0xE9 comes back unchanged.
char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Control characters and " + , : ; < = > [ ] | never stand in a name.
bool IsForbidden(char c) {
  // Where char is signed, 0xE9 would compare as a negative number and be refused as a control
  // character; the cast keeps it allowed.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Collects one component character by character: the 8.3 limits, the full
// stop rules and the forbidden characters.
class ComponentBuilder {
 public:
  // Takes one character of the name; `added` tells how many characters the
  // component grew by (0, 1, or 2 when a 9th character opens the extension).
  [[nodiscard]] ErrorCode Add(char original, std::size_t& added) {
    // The checks run on the upper-case form, while `original` goes along so that Append can keep
    // the spelling.
    const char c = UpperCase(original);
    added = 0;
    if (IsForbidden(c)) return ErrorCode::kBadFileName;
    if (dotLeading_) {
      // "." and ".." only: "...", ".A" break the rules.
      if (c != '.' || text_.size() >= 2) return ErrorCode::kBadFileName;
      Append(c, original);
      added = 1;
      return ErrorCode::kNone;
    }
    if (c == '.') {
      // A component that opens with a full stop can only become "." or "..", so from here on the
      // branch above decides about each further character.
      if (text_.empty()) dotLeading_ = true;
      // "A.B.C", or "VERYLONGN.X" whose 9th character began the extension.
      else if (inExtension_)
        return ErrorCode::kBadFileName;
      inExtension_ = true;
      Append(c, original);
      added = 1;
      return ErrorCode::kNone;
    }
    if (inExtension_) {
      // Characters past the third are dropped without an error, but only after the checks above:
      // "ABCDEFGH.IJKL" loses its L, while a forbidden character or a second full stop there still
      // fails.
      if (extensionLength_ == kMaxExtensionLength) return ErrorCode::kNone;
      ++extensionLength_;
      Append(c, original);
      added = 1;
      return ErrorCode::kNone;
    }
    if (baseLength_ == kMaxBaseLength) {
      // "VERYLONGNAME" -> "VERYLONG.NAM"
      inExtension_ = true;
      // The 9th character is itself the first of the extension, so the count starts at 1 and two
      // more fit.
      extensionLength_ = 1;
      Append('.', '.');
      Append(c, original);
      added = 2;
      return ErrorCode::kNone;
    }
    ++baseLength_;
    Append(c, original);
    added = 1;
    return ErrorCode::kNone;
  }

  bool IsCurrent() const { return text_ == "."; }
  bool IsParent() const { return text_ == ".."; }
  // Handed out by reference so that the caller can move the string out; the builder is spent after
  // that.
  std::string& Text() { return text_; }
  std::string& Spelling() { return spelling_; }

 private:
  // The only place where either string grows, so `text_` and `spelling_` stay equally long and
  // match position by position.
  void Append(char c, char original) {
    text_.push_back(c);
    spelling_.push_back(original);
  }

  std::string text_;
  std::string spelling_;
  std::size_t baseLength_ = 0;
  std::size_t extensionLength_ = 0;
  bool inExtension_ = false;
  bool dotLeading_ = false;
};

// Builds the components of one name on top of the current directory.
class NameBuilder {
 public:
  // The current directory is taken as it stands, with only its case changed and no 8.3 cutting.
  // Each text is therefore as long as its part, and EndComponent can later subtract exactly what
  // was added here.
  NameBuilder(char drive, std::span<const std::string> currentDirectory,
              bool countCurrentDirectory)
      : drive_(drive), countCurrentDirectory_(countCurrentDirectory) {
    for (const std::string& part : currentDirectory) {
      NameComponent component;
      component.spelling = part;
      for (char c : part) component.text.push_back(UpperCase(c));
      component.fromCurrentDirectory = true;
      if (countCurrentDirectory_) counted_ += 1 + part.size();
      components_.push_back(std::move(component));
    }
  }

  [[nodiscard]] ErrorCode Build(std::string_view rest, char firstSeparator,
                                BuiltName& result) {
    // A counted current directory may be over the limit before the name adds anything.
    if (counted_ > kMaxFullNameLength) return ErrorCode::kBadFileName;
    StartComponent(firstSeparator);
    bool wildcard = false;
    for (char c : rest) {
      if (IsSeparator(c)) {
        if (ErrorCode e = EndComponent(); e != ErrorCode::kNone) return e;
        StartComponent(c);
        continue;
      }
      // * and ? fail only once the whole name has been taken.
      if (c == '*' || c == '?') wildcard = true;
      std::size_t added = 0;
      if (ErrorCode e = current_.Add(c, added); e != ErrorCode::kNone) {
        return e;
      }
      // Adds what the component grew by, not one per character read: "verylongname" adds 8, then 2
      // for the N, 1 each for A and M, and 0 for the E, which makes the 12 of VERYLONG.NAM.
      counted_ += added;
      // Checked at each character, so a later ".." cannot rescue a name that was too long on the
      // way.
      if (counted_ > kMaxFullNameLength) return ErrorCode::kBadFileName;
    }
    if (ErrorCode e = EndComponent(); e != ErrorCode::kNone) return e;
    if (wildcard) return ErrorCode::kBadFileName;
    // FullName reads `components_`, so it must run before the move below. That move empties the
    // builder, which therefore serves for one name. `result` is written only on success.
    result.fullName = FullName();
    result.components = std::move(components_);
    return ErrorCode::kNone;
  }

 private:
  void StartComponent(char separator) {
    // A fresh builder clears the extension and full stop flags of the component before.
    current_ = ComponentBuilder();
    separator_ = separator;
    counted_ += 1;
  }

  // "." is dropped; ".." drops the component before it.
  [[nodiscard]] ErrorCode EndComponent() {
    // Measured before the text is moved out. In \WORK, "logs\.." counts 2 + 5 + 5 + 3 = 15; the
    // ".." takes back its own 3 and then 5 for \LOGS, which leaves 7, the length of C:\WORK.
    const std::size_t own = 1 + current_.Text().size();
    if (current_.IsCurrent()) {
      counted_ -= own;
      return ErrorCode::kNone;
    }
    if (current_.IsParent()) {
      // Going above the root is an error, not a stay at the root.
      if (components_.empty()) return ErrorCode::kBadFileName;
      counted_ -= own;
      const NameComponent& parent = components_.back();
      // A part of an uncounted current directory was never added; subtracting it could take the
      // unsigned `counted_` below zero and wrap it.
      if (countCurrentDirectory_ || !parent.fromCurrentDirectory) {
        counted_ -= 1 + parent.text.size();
      }
      components_.pop_back();
      return ErrorCode::kNone;
    }
    // An empty component is kept too: "C:" in \WORK ends with one, which gives the closing
    // separator of C:\WORK\.
    NameComponent component;
    component.separatorBefore = separator_;
    component.text = std::move(current_.Text());
    component.spelling = std::move(current_.Spelling());
    components_.push_back(std::move(component));
    return ErrorCode::kNone;
  }

  std::string FullName() const {
    std::string fullName{drive_, ':'};
    for (const NameComponent& component : components_) {
      fullName.push_back(component.separatorBefore);
      fullName += component.text;
    }
    // "C:\" when no component is left: the root directory.
    if (components_.empty()) fullName.push_back('\\');
    return fullName;
  }

  std::vector<NameComponent> components_;
  ComponentBuilder current_;
  char separator_ = '\\';
  std::size_t counted_ = 2;  // the drive letter and its colon
  char drive_;
  bool countCurrentDirectory_;
};

// Splits "\WORK\LOGS" into its components; "\" gives none.
std::vector<std::string> SplitDirectory(std::string_view directory) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : directory) {
    if (!IsSeparator(c)) {
      part.push_back(c);
      continue;
    }
    if (!part.empty()) parts.push_back(std::move(part));
    // A moved-from string has no certain content, so it is emptied before the next part.
    part.clear();
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

}  // namespace

// "C:\A" is absolute, "C:A" is not: it starts from the current directory.
bool IsAbsoluteName(std::string_view name) {
  if (NamesDrive(name)) name.remove_prefix(2);
  return !name.empty() && IsSeparator(name.front());
}

// Accepts any character before the colon, so "1:" counts as a drive here and the caller must judge
// it.
bool NamesDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':';
}

// The name must not be empty; NamesDrive returning true is enough to ensure that.
char NameDrive(std::string_view name) { return UpperCase(name.front()); }

// A drive in the name is only stripped, not compared with `drive`, so the caller must have matched
// them and chosen the directory to go with it.
ErrorCode ApplyNameRules(std::string_view name, char drive,
                         std::span<const std::string> currentDirectory,
                         bool countCurrentDirectory, BuiltName& result) {
  if (name.empty()) return ErrorCode::kBadFileNumber;
  if (NamesDrive(name)) name.remove_prefix(2);
  const bool absolute = !name.empty() && IsSeparator(name.front());
  std::span<const std::string> directory =
      absolute ? std::span<const std::string>() : currentDirectory;
  NameBuilder builder(drive, directory, countCurrentDirectory);
  if (absolute) {
    const char separator = name.front();
    // The leading separator goes to Build separately, so "/logs/a.txt" keeps its slash and becomes
    // C:/LOGS/A.TXT.
    name.remove_prefix(1);
    return builder.Build(name, separator, result);
  }
  return builder.Build(name, '\\', result);
}

// `fullName` is left untouched on every error.
ErrorCode BuildFullName(std::string_view name,
                        std::string_view currentDirectory,
                        std::string& fullName) {
  if (name.empty()) return ErrorCode::kBadFileNumber;
  // Drive C: is the only drive.
  if (NamesDrive(name) && NameDrive(name) != kCurrentDrive) {
    return ErrorCode::kDeviceUnavailable;
  }
  const std::vector<std::string> directory = SplitDirectory(currentDirectory);
  BuiltName built;
  if (ErrorCode e = ApplyNameRules(name, kCurrentDrive, directory, true, built);
      e != ErrorCode::kNone) {
    return e;
  }
  fullName = std::move(built.fullName);
  return ErrorCode::kNone;
}

// Different entries can give the same component: "verylongname" and "verylongnamX" both become
// VERYLONG.NAM. On false, `component` is unchanged.
bool NormalizeEntryName(std::string_view entryName, std::string& component) {
  if (entryName.empty() || entryName.front() == '.') return false;
  ComponentBuilder builder;
  for (char c : entryName) {
    // ComponentBuilder::Add lets these characters through, since Build handles them itself, so
    // they are refused here.
    if (IsSeparator(c) || c == '*' || c == '?') return false;
    std::size_t added = 0;
    if (builder.Add(c, added) != ErrorCode::kNone) return false;
  }
  component = std::move(builder.Text());
  return true;
}

}  // namespace talmero
