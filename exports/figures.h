#ifndef TALMERO_EXPORTS_FIGURES_H_
#define TALMERO_EXPORTS_FIGURES_H_

// The exact figures of an export document as its JSON holds them: whole
// numbers as 64-bit integers, signed or not.

#include <nlohmann/json_fwd.hpp>

namespace talmero {

/// Writes `now` less `then`, both whole numbers of the document, to
/// `difference` exactly and returns true: as a signed 64-bit integer where
/// it fits, else as an unsigned one ("5000000000" less "1" ->
/// 4999999999). Returns false, with `difference` unchanged, when either is
/// no whole number or the difference fits neither.
bool ExactDifference(const nlohmann::json& now, const nlohmann::json& then,
                     nlohmann::json& difference);

}  // namespace talmero

#endif  // TALMERO_EXPORTS_FIGURES_H_
