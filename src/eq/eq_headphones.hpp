// The shipped list of headphone models with the correction filters published for their measurements: loaded once a
// run off the UI thread, searched by name, and turned into the correction layer a picked measurement gives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/task.hpp"
#include "eq/eq_profile.hpp"

namespace eq {

/// What the source of a correction made from the list begins with.
inline constexpr std::string_view kEqListSource = "AutoEq · ";

/// One measurement of a model and the filters computed for it.
struct EqMeasurement {
  std::string form;   ///< "over-ear", "in-ear", "earbud" or anything else, as stored
  base::Json values;  ///< the filters as stored: type, frequency, gain and q, in groups of four
  std::string label;  ///< the source, told apart by what it measured on (or the form) when a model has it twice

  /// The filters as bands. Incomplete groups, groups at no frequency and unknown types are left out; throws
  /// `EqReadError` when a type is not a text or a number is not a number.
  EqBands bands() const;
  /// "Over-ear", "In-ear", "Earbud", or the form as stored.
  std::string formLabel() const;
};

class EqHeadphone {
 public:
  /// The model of this name from its measurements as the list stores them (source, measured on, form, filters);
  /// throws `EqReadError` for a member of the wrong type.
  static EqHeadphone of(std::string name, const base::Json& measurements);

  const std::string& name() const { return name_; }
  const std::vector<EqMeasurement>& measurements() const { return measurements_; }

  /// The correction a measurement gives: on, and saved as it is.
  EqCorrectionPtr correction(const EqMeasurement& measurement) const;
  /// The measurement of this model the correction was made from, or null.
  const EqMeasurement* measurementOf(const EqCorrectionPtr& correction) const;

 private:
  std::string name_;
  std::vector<EqMeasurement> measurements_;
};

class EqHeadphones;
using EqHeadphonesPtr = std::shared_ptr<const EqHeadphones>;

class EqHeadphones {
 public:
  /// Where the list lies in the program's folder.
  static std::filesystem::path assetIn(const std::filesystem::path& bundleFolder);
  /// The one shared load of the list at `asset`: the first call starts it on a worker of its own, later calls get
  /// the same result. A load that fails is forgotten, so the next call tries again; its callers get the error.
  static base::Task<EqHeadphonesPtr> load(std::filesystem::path asset);
  /// The list from the gzip-compressed JSON; throws `EqReadError` for data that is not such a list.
  static EqHeadphonesPtr parse(std::string_view compressed);

  explicit EqHeadphones(std::vector<EqHeadphone> models);

  const std::vector<EqHeadphone>& models() const { return models_; }
  /// The models whose names hold every word of the query, whatever the case, spaces, punctuation and accents:
  /// first those whose name begins with the query, then those where its first word begins a word of the name,
  /// then the rest; shorter names first within each, then in list order. Every model for a query without words.
  std::vector<const EqHeadphone*> search(std::string_view query) const;
  /// The model a correction was made from, when it came from this list and its measurement is still there.
  const EqHeadphone* of(const EqCorrectionPtr& correction) const;

  /// The text as names are compared: lower case, accents taken off, only letters and digits kept.
  static std::string fold(std::string_view text);
  /// The places in the folded name where its words begin.
  static std::vector<size_t> wordStarts(std::string_view name);

 private:
  std::vector<EqHeadphone> models_;
  std::vector<std::string> folded_;
  std::vector<std::vector<size_t>> starts_;
};

}  // namespace eq
