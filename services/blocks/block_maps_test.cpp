// The maps of every form this processor takes (AVX-512, AVX2, SSE2 or NEON)
// against the scalar form, bit for bit, at every length a block can be cut
// to; and the queries that stretches of lines are read with, against a reading
// of the bytes one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "services/blocks/block_maps_internal.h"
#include "services/blocks/blocks.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// The size of a whole block as the file service reads it.
constexpr std::size_t kWholeBlock = 128 * 1024;

constexpr LineProbes kScanProbes = {{{'N', 'K', ' ', 'R'},
                                     {'N', 'K', ' ', 'D'},
                                     {'V', 'E', 'R', 'I'},
                                     {'N', 'L', 'I', 'S'}}};
constexpr LineProbes kFourProbes = {{{'N', 'K', ' ', 'R'},
                                     {'N', 'K', ' ', 'D'},
                                     {'R', 'I', 'F', 'I'},
                                     {'U', 'N', 'L', 'I'}}};
constexpr LineProbes kOneProbe = {{{'S', 'I', 'T', 'E'}}};
// Probes whose compared bytes are 80h or more, beside one that is not.
constexpr LineProbes kHighProbes = {{{'\xC9', 'J', '\xC0', '.'},
                                     {'N', 'K', ' ', '\xD2'},
                                     {'N', 'K', ' ', 'R'}}};
// A probe with a 00h finds nothing, and the probes after it still count.
constexpr LineProbes kGappedProbes = {
    {{'N', 'K', ' ', 'R'}, {'R', 'I', '\0', 'I'}, {}, {'U', 'N', 'L', 'I'}}};

void ExpectSameAs(const BlockMaps& byteByByte, const BlockMaps& form,
                  std::size_t count, const LineProbes& probes) {
  ASSERT_TRUE(form.made);
  ASSERT_EQ(probes, form.probes);
  const std::size_t words = (count + 63) / 64;
  auto prefix = [](const auto& v, std::size_t n) {
    return std::vector(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
  };
  ASSERT_EQ(prefix(byteByByte.ends, words + 1), prefix(form.ends, words + 1));
  ASSERT_EQ(byteByByte.stopSummary, form.stopSummary);
  // The stop map's words that the summary marks, and the word of ones.
  for (std::size_t w = 0; w <= words; ++w) {
    if ((form.stopSummary[w / 64] >> (w % 64) & 1) != 0) {
      ASSERT_EQ(byteByByte.stops[w], form.stops[w]) << "stop word " << w;
    }
  }
  ASSERT_EQ(prefix(byteByByte.endsBefore, words + 1),
            prefix(form.endsBefore, words + 1));
  ASSERT_EQ(byteByByte.noLongLine, form.noLongLine);
  ASSERT_EQ(byteByByte.placeCount, form.placeCount);
  if (probes != LineProbes{}) {
    ASSERT_EQ(prefix(byteByByte.places, byteByByte.placeCount + 1),
              prefix(form.places, form.placeCount + 1));
  }
}

// Bytes that are line ends, stops, probe letters in either case, their
// near misses (a byte that ORed with 20h is a blank or a letter, a high byte
// whose low seven bits are a probe's letter), high bytes and plain text.
std::string MixedBytes(std::size_t size, std::uint32_t seed) {
  static const std::string kPieces[] = {"\r",
                                        "\n",
                                        "\r\n",
                                        std::string(1, '\0'),
                                        "\x1A",
                                        "LINK RUN",
                                        "link done",
                                        "ViRiFIED",
                                        "unlisted",
                                        "nK r",
                                        "lInK",
                                        "\x0C\x09\x0E\x0B",
                                        "NK\x00R",
                                        "\x0E\x0B\x00\x12",
                                        "\x80\xFF\xA0\xCE\xCB",
                                        "\xCEK R",
                                        "nK \xD2",
                                        "\xC9J\xC0.",
                                        "SITE",
                                        "site",
                                        "  1234\r\n",
                                        "@K R",
                                        "x"};
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    if (random() % 3 == 0) {
      bytes.push_back(static_cast<char>(random()));
      continue;
    }
    bytes += kPieces[random() % std::size(kPieces)];
  }
  bytes.resize(size);
  return bytes;
}

void ExpectSameMaps(const std::string& bytes, std::size_t count,
                    const LineProbes& probes) {
  BlockMaps byteByByte;
  MapBlockInForm(MapForm::kScalar, bytes.data(), count, probes, byteByByte);
  for (const MapForm kind : MapForms()) {
    SCOPED_TRACE(testing::Message() << "form " << MapFormName(kind));
    BlockMaps form;
    MapBlockInForm(kind, bytes.data(), count, probes, form);
    ExpectSameAs(byteByByte, form, count, probes);
    if (testing::Test::HasFatalFailure()) return;
  }
  // MapBlock takes the first of the forms.
  BlockMaps chosen;
  MapBlock(bytes.data(), count, probes, chosen);
  ExpectSameAs(byteByByte, chosen, count, probes);
}

bool Offered(MapForm form) {
  const std::span<const MapForm> forms = MapForms();
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

// The vector form of the processor is among the forms, so that the test
// below holds it to the scalar one: SSE2 on every x86 build, NEON on 64-bit
// ARM and on a 32-bit ARM processor that has it.
TEST(BlockMapsTest, TheProcessorsVectorFormIsOffered) {
  const std::span<const MapForm> forms = MapForms();
  auto offered = Offered;
#if defined(__SSE2__)
  EXPECT_TRUE(offered(MapForm::kSse2));
#elif defined(__aarch64__)
  EXPECT_TRUE(offered(MapForm::kNeon));
#elif defined(__arm__)
  EXPECT_EQ(offered(MapForm::kNeon), ProcessorHasNeon());
#else
  EXPECT_FALSE(offered(MapForm::kSse2) || offered(MapForm::kNeon));
#endif
  EXPECT_EQ(MapForm::kScalar, forms.back());
}

// Each form's name forces it where the processor takes it, and is refused
// with what it needs where it does not; a name of no form is refused with
// the names. A refusal, and no name at all, leave the best form.
TEST(ChooseMapFormTest, NamesForceTheFormsThisProcessorTakes) {
  const MapForm best = MapForms().front();
  for (const FormRow& row : FormTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, MapFormName(row.form));
    const MapFormChoice choice = ChooseMapForm(row.name);
    if (Offered(row.form)) {
      EXPECT_EQ(FormRequest::kForced, choice.request);
      EXPECT_EQ(row.form, choice.form);
      EXPECT_EQ("", choice.refusal);
      continue;
    }
    EXPECT_EQ(FormRequest::kNotTaken, choice.request);
    EXPECT_EQ(best, choice.form);
    EXPECT_EQ(0u, choice.refusal.find(std::string(kFormVariable) + "=" +
                                      std::string(row.name) + " needs " +
                                      std::string(row.needs) + "; "))
        << choice.refusal;
    EXPECT_NE(std::string::npos, choice.refusal.find("scalar"))
        << choice.refusal;
  }
  struct Case {
    const char* asked;
    FormRequest request;
  };
  const Case kCases[] = {
      {"", FormRequest::kBest},
      {"SSE2", FormRequest::kUnknown},   // the names are lower case
      {"avx2 ", FormRequest::kUnknown},  // and whole
      {"avx", FormRequest::kUnknown},    // a name's beginning is none
      {"avx512vbmi2", FormRequest::kUnknown},
      {"auto", FormRequest::kUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.asked);
    const MapFormChoice choice = ChooseMapForm(c.asked);
    EXPECT_EQ(c.request, choice.request);
    EXPECT_EQ(best, choice.form);
    const std::string unknown =
        c.request == FormRequest::kUnknown
            ? std::string(kFormVariable) +
                  " names no form of the block pass: '" + c.asked +
                  "' (avx512vbmi, avx512, avx2, sse2, neon or scalar)"
            : "";
    EXPECT_EQ(unknown, choice.refusal);
  }
}

TEST(BlockMapsTest, EveryFormMatchesTheScalarFormAtEveryCut) {
  ASSERT_EQ(MapForm::kScalar, MapForms().back());
  for (const LineProbes& probes : {kScanProbes, kFourProbes, kOneProbe,
                                   kGappedProbes, kHighProbes, LineProbes{}}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const std::string bytes = MixedBytes(2200 + kBlockSlack, seed);
      for (std::size_t count = 1; count <= 2200; ++count) {
        SCOPED_TRACE(testing::Message()
                     << "seed " << seed << ", " << count << " bytes");
        ExpectSameMaps(bytes, count, probes);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Whole blocks, with stretches long enough to have no CR for the long-line
// limit and without.
TEST(BlockMapsTest, EveryFormMatchesTheScalarFormOnWholeBlocks) {
  std::string withCrs = MixedBytes(kWholeBlock + kBlockSlack, 7);
  std::string longStretch = withCrs;
  for (std::size_t i = 1000; i < 1000 + 64 * (kLongLineWords + 3); ++i) {
    if (longStretch[i] == '\r') longStretch[i] = 'r';
  }
  for (const std::string* bytes : {&withCrs, &longStretch}) {
    for (std::size_t count :
         {std::size_t{4096}, std::size_t{40000}, std::size_t{kWholeBlock - 1},
          std::size_t{kWholeBlock}}) {
      SCOPED_TRACE(count);
      ExpectSameMaps(*bytes, count, kScanProbes);
    }
  }
}

// Maps that held a block full of stops, then a block with a few: the next
// stop at every byte, and the stretch of plain lines there, are those the bytes
// show, as the fresh maps of every form give them; with a line too long for
// the limit in the block and without.
TEST(BlockMapsTest, StopsOfAnEarlierBlockAreNotFound) {
  constexpr std::size_t kSize = 50000;
  std::string lines;
  while (lines.size() < kSize + kBlockSlack) lines += "ab cd\r\n";
  std::string longLine = lines;
  std::fill_n(longLine.begin() + 10000, 64 * (kLongLineWords + 2), 'x');
  const std::string full(lines.size(), '\x1A');
  for (const std::string* text : {&lines, &longLine}) {
    for (const std::size_t stop : {std::size_t{70}, std::size_t{9000}}) {
      std::string bytes = *text;
      bytes[stop] = '\0';
      bytes[stop + 4100] = '\x1A';
      bytes[kSize - 100] = '\0';
      for (const std::size_t count :
           {std::size_t{64}, std::size_t{4096}, kSize}) {
        // The first stop at or after each byte, or the byte count.
        std::vector<std::size_t> next(count + 1, count);
        for (std::size_t at = count; at-- > 0;) {
          const bool stops = bytes[at] == '\0' || bytes[at] == '\x1A';
          next[at] = stops ? at : next[at + 1];
        }
        for (const MapForm kind : MapForms()) {
          SCOPED_TRACE(testing::Message()
                       << "form " << MapFormName(kind) << ", stop " << stop
                       << ", " << count << " bytes, long line "
                       << (text == &longLine));
          BlockMaps reused;
          MapBlockInForm(kind, full.data(), kSize, kScanProbes, reused);
          MapBlockInForm(kind, bytes.data(), count, kScanProbes, reused);
          BlockMaps fresh;
          MapBlockInForm(kind, bytes.data(), count, kScanProbes, fresh);
          for (std::size_t at = 0; at < count; at += 1 + at % 5) {
            ASSERT_EQ(next[at], std::min(NextStop(reused, at), count)) << at;
            const StretchSpan span =
                FindStretchSpan(bytes.data(), count, reused, at);
            const StretchSpan expected =
                FindStretchSpan(bytes.data(), count, fresh, at);
            ASSERT_EQ(expected.end, span.end) << at;
            ASSERT_EQ(expected.lines, span.lines) << at;
          }
        }
      }
    }
  }
}

// A block of `words` words, each holding a line end but those of one
// stretch: a line can reach the limit exactly when the stretch is
// kLongLineWords words long or more, wherever it lies.
TEST(BlockMapsTest, ALongLineIsFoundWhereverItLies) {
  struct Case {
    std::size_t words, from, length;
  };
  const std::size_t kLong = kLongLineWords;
  const Case kCases[] = {
      {1024, 0, kLong - 1},
      {1024, 0, kLong},
      {1024, 1, kLong},
      {1024, kLong / 2 - 1, kLong},
      {1024, kLong / 2, kLong},
      {1024, kLong / 2 + 1, kLong},
      {1024, kLong / 2 + 1, kLong - 1},
      {1024, 1024 - kLong, kLong},
      {1024, 1024 - kLong + 1, kLong - 1},
      {1024, 300, 700},
      {kLong, 0, kLong},
      {kLong, 1, kLong - 1},
      {kLong - 1, 0, kLong - 1},
      {1025, 525, kLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.words << " words, no line end in "
                                    << c.length << " from " << c.from);
    std::vector<std::uint32_t> endsBefore(c.words + 1);
    for (std::size_t w = 0; w < c.words; ++w) {
      const bool end = w < c.from || w >= c.from + c.length;
      endsBefore[w + 1] = endsBefore[w] + (end ? 1 : 0);
    }
    EXPECT_EQ(c.length < kLong, NoLongLine(endsBefore.data(), c.words));
  }
}

// Bytes whose lines are of every length from none to several words of the
// line-end map, ending in CR, LF or CR LF, with the lone CRs and LFs between.
std::string LinesOfEveryLength(std::uint32_t seed) {
  static const char* const kEnds[] = {"\r", "\n", "\r\n", "\n\r"};
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < 3000) {
    const std::size_t length =
        random() % 4 == 0 ? random() % 300 : random() % 70;
    bytes.append(length, "aB x"[random() % 4]);
    bytes += kEnds[random() % std::size(kEnds)];
  }
  return bytes;
}

// LineEndAfter, LineStartOf and NextLineEnds at every byte of blocks cut at
// every length up to three words past a line: each choice between a word and
// its neighbour is taken both ways, and the word of ones after the block ends
// every search.
TEST(LineQueriesTest, AgreeWithTheBytesReadOneByOne) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const std::string text = LinesOfEveryLength(seed);
    BlockBytes block = NewBlockBytes(text.size() + kBlockSlack);
    std::memcpy(block.get(), text.data(), text.size());
    for (const std::size_t count :
         {text.size(), std::size_t{64}, std::size_t{127}, std::size_t{1000},
          std::size_t{2049}}) {
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << ", " << count << " bytes");
      BlockMaps maps;
      MapBlockInForm(MapForm::kScalar, block.get(), count, LineProbes{}, maps);
      const char* bytes = block.get();
      // The line ends read one by one: each CR, and each LF after no CR;
      // past them, the bits of the word of ones.
      std::vector<std::size_t> ends;
      for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r' ||
            (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) {
          ends.push_back(i);
        }
      }
      const std::size_t pastBlock = (count + 63) / 64 * 64;
      for (std::size_t i = 0; i < 4; ++i) ends.push_back(pastBlock + i);
      auto startAfter = [&](std::size_t end) {
        return end + 1 +
               (bytes[end] == '\r' && end + 1 < count &&
                bytes[end + 1] == '\n');
      };
      std::size_t next = 0;  // the first line end at or after `at`
      std::size_t lineStart = 0;
      for (std::size_t at = 0; at < count; ++at) {
        while (ends[next] < at) ++next;
        // The line holding `at` began after the line end before it.
        const std::size_t start = next == 0 ? 0 : startAfter(ends[next - 1]);
        ASSERT_EQ(ends[next], LineEndAfter(maps.ends.data(), at)) << at;
        // An LF of a CR LF is in no line of its own to start.
        if (start > at) continue;
        for (const std::size_t from : {std::size_t{0}, lineStart, start}) {
          const std::size_t expected = start > from ? start : from;
          ASSERT_EQ(expected, LineStartOf(bytes, maps.ends.data(), from, at))
              << "at " << at << " from " << from;
        }
        if (next < ends.size() - 4 && ends[next] == at) {
          std::array<std::size_t, 4> after{};
          NextLineEnds(maps.ends.data(), at, after);
          for (std::size_t i = 0; i < after.size(); ++i) {
            ASSERT_EQ(ends[next + 1 + i], after[i]) << at << " end " << i;
          }
          lineStart = startAfter(at);  // at or before the later places
        }
      }
    }
  }
}

}  // namespace
}  // namespace talmero
