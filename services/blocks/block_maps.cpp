// The pass over a block of a file open for reading: its line ends (each CR,
// and each LF that no CR stands directly before), the bytes that stop a stretch
// of plain lines, and the places of the reader's probes, in the form the
// processor takes best, or the one TALMERO_FORM names, chosen once.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "services/blocks/block_maps_internal.h"
#include "services/blocks/blocks.h"
#include "services/host/host.h"

namespace talmero {
namespace {

// What each form needs of the processor, asked of it at run time. An x86
// form's instructions need both the processor and the system (which saves
// the wider registers); the processor's own report covers both.
#if defined(__x86_64__)
bool HasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
bool HasAvx512() {
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt");
}
bool HasAvx512Vbmi() {
  return HasAvx512() && __builtin_cpu_supports("avx512vbmi");
}
#else
bool HasAvx2() { return false; }
bool HasAvx512() { return false; }
bool HasAvx512Vbmi() { return false; }
#endif

// Every x86 build that has the SSE2 form is for processors that have SSE2
// (x86-64, or a 32-bit build for SSE2); elsewhere the form is not built.
bool HasSse2() { return true; }

bool HasNeon() {
#if defined(__aarch64__)
  return true;
#elif defined(__arm__)  // an ARMv6 or ARMv7 processor need not have NEON
  return ProcessorHasNeon();
#else
  return false;
#endif
}

bool HasAnything() { return true; }

// The forms, the best first: where the processor takes several, the first
// is the fastest on a log (the byte permutes look up every probe at once;
// wider compares beat narrower ones). The scalar form comes last and is
// taken everywhere.
constexpr FormRow kFormTable[] = {
    {MapForm::kAvx512Vbmi, "avx512vbmi",
     "an x86-64 processor with AVX-512 F, BW and VBMI and POPCNT",
     HasAvx512Vbmi, Avx512VbmiMap},
    {MapForm::kAvx512, "avx512",
     "an x86-64 processor with AVX-512 F and BW and POPCNT", HasAvx512,
     Avx512Map},
    {MapForm::kAvx2, "avx2", "an x86-64 processor with AVX2 and POPCNT",
     HasAvx2, Avx2Map},
    {MapForm::kSse2, "sse2", "an x86 processor with SSE2", HasSse2, Sse2Map},
    {MapForm::kNeon, "neon", "an ARM processor with NEON", HasNeon, NeonMap},
    {MapForm::kScalar, "scalar", "any processor", HasAnything, ScalarMap},
};
static_assert(std::size(kFormTable) == kMapFormCount,
              "each form has one row of the table");

const FormRow& RowOf(MapForm form) {
  for (const FormRow& row : kFormTable) {
    if (row.form == form) return row;
  }
  return kFormTable[std::size(kFormTable) - 1];
}

// The forms this processor can take, the best first: those built for its
// target whose needs it meets.
struct Forms {
  MapForm forms[kMapFormCount];
  std::size_t count = 0;
};

Forms FindForms() {
#if defined(__x86_64__)
  __builtin_cpu_init();
#endif
  Forms found{};
  for (const FormRow& row : kFormTable) {
    if (row.entry(false) == nullptr || !row.processorHasIt()) continue;
    found.forms[found.count++] = row.form;
  }
  return found;
}

const Forms& AvailableForms() {
  static const Forms forms = FindForms();
  return forms;
}

bool Takes(MapForm form) {
  for (const MapForm taken : MapForms()) {
    if (taken == form) return true;
  }
  return false;
}

// The names of `rows`, each given by `nameOf`, as a list: "avx2, sse2 or
// scalar".
template <class Rows, class NameOf>
std::string ListOfNames(const Rows& rows, NameOf nameOf) {
  std::string list;
  std::size_t left = std::size(rows);
  for (const auto& row : rows) {
    list += nameOf(row);
    --left;
    if (left > 1) list += ", ";
    if (left == 1) list += " or ";
  }
  return list;
}

void MapBlockUsing(MapForm form, const char* bytes, std::size_t count,
                   const LineProbes& probes, BlockMaps& maps) {
  const bool withProbes = probes != LineProbes{};
  const std::size_t words = (count + 63) / 64;
  // Each map is sized on its own: when memory for one cannot be had, the
  // maps stay unmade and a later call sizes the ones still short.
  maps.made = false;
  if (maps.ends.size() < words + 2) maps.ends.resize(words + 2);
  if (maps.stops.size() < words + 1) maps.stops.resize(words + 1);
  if (maps.endsBefore.size() < words + 1) maps.endsBefore.resize(words + 1);
  // The summary's words, and one more: the bits past the block's words are
  // ones. The pass writes each word that holds bits of the block's words.
  const std::size_t summaryWords = words / 64 + 1;
  if (maps.stopSummary.size() != summaryWords) {
    maps.stopSummary.resize(summaryWords);
  }
  maps.stopSummary[words / 64] = ~std::uint64_t{0};
  // Two places a chunk may be written past the last, and the end place.
  if (withProbes && maps.places.size() < count + 3) {
    maps.places.resize(count + 3);
  }
  const std::size_t placeCount =
      RowOf(form).entry(withProbes)(bytes, count, probes, maps);
  maps.ends[words] = ~std::uint64_t{0};
  maps.ends[words + 1] = ~std::uint64_t{0};
  maps.stops[words] = ~std::uint64_t{0};
  if (withProbes) maps.places[placeCount] = static_cast<std::uint32_t>(count);
  maps.placeCount = placeCount;
  maps.probes = probes;
  maps.made = true;
}

}  // namespace

std::span<const FormRow> FormTable() { return kFormTable; }

std::span<const MapForm> MapForms() {
  const Forms& forms = AvailableForms();
  return {forms.forms, forms.count};
}

std::string_view MapFormName(MapForm form) { return RowOf(form).name; }

MapFormChoice ChooseMapForm(std::string_view asked) {
  MapFormChoice choice;
  choice.form = MapForms().front();
  if (asked.empty()) return choice;
  for (const FormRow& row : kFormTable) {
    if (row.name != asked) continue;
    if (Takes(row.form)) {
      choice.form = row.form;
      choice.request = FormRequest::kForced;
      return choice;
    }
    // "TALMERO_FORM=neon needs an ARM processor with NEON; here the block
    // pass takes avx2, sse2 or scalar"
    choice.request = FormRequest::kNotTaken;
    choice.refusal = std::string(kFormVariable) + "=" + std::string(asked) +
                     " needs " + std::string(row.needs) +
                     "; here the block pass takes " +
                     ListOfNames(MapForms(), MapFormName);
    return choice;
  }
  // "TALMERO_FORM names no form of the block pass: 'SSE2' (avx512vbmi, ...)"
  choice.request = FormRequest::kUnknown;
  choice.refusal =
      std::string(kFormVariable) + " names no form of the block pass: '" +
      std::string(asked) + "' (" +
      ListOfNames(kFormTable, [](const FormRow& row) { return row.name; }) +
      ")";
  return choice;
}

const MapFormChoice& ChosenMapForm() {
  static const MapFormChoice choice = [] {
    std::string asked;
    if (!ReadEnvironment(kFormVariable, asked)) return ChooseMapForm({});
    return ChooseMapForm(asked);
  }();
  return choice;
}

void MapBlock(const char* bytes, std::size_t count, const LineProbes& probes,
              BlockMaps& maps) {
  static const MapForm chosen = ChosenMapForm().form;
  MapBlockUsing(chosen, bytes, count, probes, maps);
}

void MapBlockInForm(MapForm form, const char* bytes, std::size_t count,
                    const LineProbes& probes, BlockMaps& maps) {
  MapBlockUsing(form, bytes, count, probes, maps);
}

}  // namespace talmero
