#ifndef TALMERO_SCAN_KEYWORDS_H_
#define TALMERO_SCAN_KEYWORDS_H_

// The keywords of the log lines, in one table, and the one rule from the
// keywords a line holds to what the line is. The block engine's probes, the
// fast scan's word compares and the line-by-line classification are all
// derived from the table; the fast scan and the line-by-line scan both use
// the rule. Only scan/ and its tests include this header.

#include <array>
#include <cstddef>
#include <string_view>

#include "services/blocks/blocks.h"

namespace talmero {

/// A keyword, as its text upper-cased (a line holds it whatever the case of
/// its letters a to z).
struct Keyword {
  std::string_view text;
  /// Where in `text` the block engine's probe for it begins; kNotProbed for
  /// a keyword the fast scan looks for only in a line that another keyword
  /// has made a candidate.
  std::size_t probeAt;
};

inline constexpr std::size_t kNotProbed = std::string_view::npos;

/// The keywords; a line's keyword bits hold bit i for the row i. A probed
/// keyword is eight letters or blanks, its probe a part of it. The block
/// engine compares only a probe's first and last bytes, so each probe is
/// the part whose two end bytes, three apart, are rarest in a log: "N..R"
/// and "N..D" stand almost only in the link keywords, "V..I" only in
/// VERIFIED, where "LINK" would also find "Link quality" and "L..K" every
/// "block". No two probes end with the same letter: the fast scan compares
/// at a probe place only the keyword that the place's last byte names.
inline constexpr std::array kKeywords = {
    Keyword{"LINK RUN", 2},  // "NK R"
    Keyword{"LINK DON", 2},  // "NK D"
    Keyword{"VERIFIED", 0},  // "VERI", held by every site line
    Keyword{"UNLISTED", 1},  // "NLIS", the unlisted form of a site line
    Keyword{"SITE", kNotProbed},
};

/// The bit of the keyword `text` in a line's keyword bits.
consteval unsigned KeywordBit(std::string_view text) {
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (kKeywords[i].text == text) return 1u << i;
  }
  throw "not a keyword";  // fails the constant evaluation
}

/// What a log line is, by the keywords it holds.
struct LineKind {
  bool linkRun = false;   // opens a link run: its date becomes the current
  bool linkDone = false;  // a link line: its date widens the range
  bool site = false;      // opens a transfer record
  bool unlisted = false;  // a site line of the unlisted form
  /// Whether the line does anything.
  constexpr bool Any() const { return linkRun || linkDone || site; }
  bool operator==(const LineKind&) const = default;
};

/// The rule: what a line holding the keywords `bits` is.
constexpr LineKind KindOf(unsigned bits) {
  auto has = [bits](unsigned bit) { return (bits & bit) != 0; };
  LineKind kind;
  kind.linkRun = has(KeywordBit("LINK RUN"));
  kind.linkDone = has(KeywordBit("LINK DON"));
  kind.site = has(KeywordBit("SITE")) && has(KeywordBit("VERIFIED"));
  kind.unlisted = has(KeywordBit("UNLISTED"));
  return kind;
}

/// The width the fast scan compares a probed keyword in: one 64-bit word.
inline constexpr std::size_t kProbedKeywordSize = 8;

/// How many keywords are probed for.
consteval std::size_t ProbedKeywordCount() {
  std::size_t count = 0;
  for (const Keyword& k : kKeywords) count += k.probeAt != kNotProbed;
  return count;
}

/// The bits of the keywords that are not probed for.
consteval unsigned UnprobedKeywordBits() {
  unsigned bits = 0;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (kKeywords[i].probeAt == kNotProbed) bits |= 1u << i;
  }
  return bits;
}

/// Whether every probed keyword is one the fast scan can compare: eight
/// letters and blanks (so that one which matches lies wholly in the line of
/// its probe place), its probe inside it.
consteval bool ProbedKeywordsFit() {
  for (const Keyword& k : kKeywords) {
    if (k.probeAt == kNotProbed) continue;
    if (k.text.size() != kProbedKeywordSize) return false;
    if (k.probeAt + sizeof(LineProbe) > k.text.size()) return false;
    for (char c : k.text) {
      if (c != ' ' && (c < 'A' || c > 'Z')) return false;
    }
  }
  return true;
}

/// The byte a probed keyword's probe ends with, a letter ORed with 20h as
/// the block engine compares a probe's bytes.
consteval unsigned char ProbeLastByte(const Keyword& k) {
  const char c = k.text[k.probeAt + sizeof(LineProbe) - 1];
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
}

/// Whether no two probed keywords' probes end with the same byte: the fast
/// scan compares at a probe place only the keyword that the place's last
/// byte names.
consteval bool ProbesEndApart() {
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (kKeywords[i].probeAt == kNotProbed) continue;
    for (std::size_t j = i + 1; j < kKeywords.size(); ++j) {
      if (kKeywords[j].probeAt == kNotProbed) continue;
      if (ProbeLastByte(kKeywords[i]) == ProbeLastByte(kKeywords[j])) {
        return false;
      }
    }
  }
  return true;
}

static_assert(kKeywords.size() <= 32, "a line's keyword bits are unsigned");
static_assert(ProbedKeywordCount() <= kMaxLineProbes,
              "the block engine takes at most kMaxLineProbes probes");
static_assert(ProbedKeywordsFit(),
              "a probed keyword is eight letters or blanks holding its probe");
static_assert(ProbesEndApart(), "no two probes end with the same byte");

/// The probes handed to the block engine: a line can only matter when it
/// holds one of them. They may find a line that holds none of the
/// keywords, the exact compare at the place decides then; they never miss
/// one. Keywords that share a probe share its place, and the block engine
/// takes each probe once: every probe costs it two compares on every byte.
consteval LineProbes KeywordProbes() {
  LineProbes probes{};
  std::size_t next = 0;
  for (const Keyword& k : kKeywords) {
    if (k.probeAt == kNotProbed) continue;
    LineProbe probe{};
    for (std::size_t i = 0; i < probe.size(); ++i) {
      probe[i] = k.text[k.probeAt + i];
    }
    bool taken = false;
    for (std::size_t j = 0; j < next; ++j) taken = taken || probes[j] == probe;
    if (!taken) probes[next++] = probe;
  }
  return probes;  // the unused ones four 00h, which find nothing
}

}  // namespace talmero

#endif  // TALMERO_SCAN_KEYWORDS_H_
