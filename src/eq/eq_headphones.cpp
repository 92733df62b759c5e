/*
 * Turns the gzip-compressed JSON list into models, searches them by name and finds the model
 * behind a correction. On a load a worker reads the file, parse() unpacks and checks it, and the
 * constructor derives a folded name and its word starts for each model. A query is folded the same
 * way as the names, so the two compare byte for byte. Filter values stay raw JSON until bands() is
 * called, so a bad value there throws only then. The pointers given out point into the list and
 * need it alive.
 */
#include "eq/eq_headphones.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "eq/eq_import.hpp"

namespace eq {
namespace {

// The list's member of that name, when it is an array; throws for any other type.
const base::Json& arrayAt(const base::Json& list, size_t index, std::string_view what) {
  // The bounds check comes first, so a list that is too short gives the same error as a wrong
  // type.
  if (index >= list.size() || !list[index].is_array()) throw EqReadError(fmt::format("{} is not a list", what));
  return list[index];
}

const std::string& textAt(const base::Json& list, size_t index, std::string_view what) {
  if (index >= list.size() || !list[index].is_string()) throw EqReadError(fmt::format("{} is not a text", what));
  return list[index].get_ref<const std::string&>();
}

std::string gunzip(std::string_view compressed) {
  GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  std::string out;
  char buffer[65536];
  size_t offset = 0;
  GError* error = nullptr;
  // Each round unpacks at most 64 KiB and moves past the input it used, so 150,000 bytes of output
  // take at least three rounds.
  for (;;) {
    gsize read = 0;
    gsize written = 0;
    const auto result =
        g_converter_convert(G_CONVERTER(decompressor), compressed.data() + offset, compressed.size() - offset, buffer,
                            sizeof buffer, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    offset += read;
    out.append(buffer, written);
    if (result == G_CONVERTER_ERROR) break;
    if (result == G_CONVERTER_FINISHED) break;
    // A round that neither reads nor writes makes no progress; without this exit the loop could
    // run forever.
    if (read == 0 && written == 0) break;
  }
  g_object_unref(decompressor);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    throw EqReadError("the headphone list is damaged: " + message);
  }
  return out;
}

// Each code point in the fold table becomes its entry; any other letter or digit stays, everything else goes.
void foldCodePoint(std::string& out, char32_t c) {
  // The table holds only small letters, so the text must be lowered first: "É" becomes "é", then
  // "e". An entry can also lengthen the text, as "ß" gives "ss".
  static constexpr std::pair<std::u32string_view, std::string_view> kTable[] = {
      {U"àáâãäå", "a"}, {U"æ", "ae"},     {U"ç", "c"},  {U"èéêë", "e"}, {U"ìíîï", "i"},
      {U"ñ", "n"},      {U"òóôõöø", "o"}, {U"ß", "ss"}, {U"ùúûü", "u"}, {U"ýÿ", "y"},
  };
  for (const auto& [from, to] : kTable)
    if (from.find(c) != std::u32string_view::npos) {
      out += to;
      return;
    }
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      base::text::appendUtf8(out, c);
      break;
    // A combining accent is a mark, not a letter, so "e" followed by one also folds to a plain
    // "e".
    default:
      break;
  }
}

std::string foldLowered(std::string_view lowered) {
  std::string out;
  for (size_t pos = 0; pos < lowered.size();) foldCodePoint(out, base::text::decodeAt(lowered, pos));
  return out;
}

}  // namespace

// ---- measurements and models ----

EqBands EqMeasurement::bands() const {
  EqBands out;
  if (!values.is_array()) return out;
  // The condition asks for a whole group: with 10 values, i takes 0 and 4, and the last two values
  // are ignored.
  for (size_t i = 0; i + 4 <= values.size(); i += 4) {
    if (!values[i].is_string()) throw EqReadError("a filter type is not a text");
    for (size_t k = 1; k < 4; ++k)
      if (!values[i + k].is_number()) throw EqReadError("a filter value is not a number");
    const double freq = values[i + 1].get<double>();
    if (!(freq > 0)) continue;
    std::string type = values[i].get<std::string>();
    std::ranges::transform(type, type.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    if (auto band = importedBand(type, values[i + 2].get<double>(), values[i + 3].get<double>(), freq, std::nullopt))
      out.push_back(*band);
  }
  return out;
}

std::string EqMeasurement::formLabel() const {
  if (form == "over-ear") return "Over-ear";
  if (form == "in-ear") return "In-ear";
  if (form == "earbud") return "Earbud";
  return form;
}

EqHeadphone EqHeadphone::of(std::string name, const base::Json& measurements) {
  if (!measurements.is_array()) throw EqReadError("the measurements of " + name + " are not a list");
  EqHeadphone model;
  model.name_ = std::move(name);
  // Collected beside the measurements, index for index, because a label depends on whether another
  // entry has the same source, which is known only once all are read.
  std::vector<std::optional<std::string>> measuredOn;
  std::vector<std::string> sources;
  for (const auto& entry : measurements) {
    if (!entry.is_array()) throw EqReadError("a measurement of " + model.name_ + " is not a list");
    sources.push_back(textAt(entry, 0, "a measurement's source"));
    if (entry.size() < 2 || !(entry[1].is_string() || entry[1].is_null()))
      throw EqReadError("what a measurement of " + model.name_ + " was made on is not a text");
    measuredOn.push_back(entry[1].is_string() ? std::optional(entry[1].get<std::string>()) : std::nullopt);
    EqMeasurement measurement{.form = textAt(entry, 2, "a measurement's form"),
                              .values = arrayAt(entry, 3, "a measurement's filters")};
    model.measurements_.push_back(std::move(measurement));
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    auto& m = model.measurements_[i];
    // With sources A, B, A, the single B is labelled "B". The first A, measured on X, becomes "A
    // on X"; the other, with null there and the form "in-ear", becomes "A, in-ear".
    if (std::ranges::count(sources, sources[i]) < 2)
      m.label = sources[i];
    else if (measuredOn[i])
      m.label = sources[i] + " on " + *measuredOn[i];
    else
      m.label = sources[i] + ", " + m.form;
  }
  return model;
}

EqCorrectionPtr EqHeadphone::correction(const EqMeasurement& measurement) const {
  auto bands = measurement.bands();
  // measurementOf() finds the measurement again by building this same source text, so a change to
  // the prefix or the labels cuts the link to corrections made earlier.
  return EqCorrection::make(name_, std::string(kEqListSource) + measurement.label, bands, true, bands);
}

const EqMeasurement* EqHeadphone::measurementOf(const EqCorrectionPtr& correction) const {
  if (!correction || correction->model != name_) return nullptr;
  for (const auto& m : measurements_)
    if (std::string(kEqListSource) + m.label == correction->source) return &m;
  return nullptr;
}

// ---- the list ----

EqHeadphones::EqHeadphones(std::vector<EqHeadphone> models) : models_(std::move(models)) {
  // Both vectors get one entry per model, in order: search() relies on index i meaning the same
  // model in them and in `models_`.
  for (const auto& model : models_) {
    folded_.push_back(fold(model.name()));
    starts_.push_back(wordStarts(model.name()));
  }
}

std::filesystem::path EqHeadphones::assetIn(const std::filesystem::path& bundleFolder) {
  return bundleFolder / "data" / "assets/eq/headphones.json.gz";
}

EqHeadphonesPtr EqHeadphones::parse(std::string_view compressed) {
  const auto text = gunzip(compressed);
  if (!base::text::isValidUtf8(text)) throw EqReadError("the headphone list is not UTF-8 text");
  base::Json json;
  try {
    json = base::json::parse(text);
  } catch (const base::JsonError& error) {
    throw EqReadError(std::string("the headphone list is damaged: ") + error.what());
  }
  if (!json.is_object()) throw EqReadError("the headphone list is not an object");
  const auto* list = base::json::find(json, "headphones");
  if (!list || !list->is_array()) throw EqReadError("the headphone list has no list of headphones");
  if (const auto* about = base::json::find(json, "autoeq"); about && !about->is_null()) {
    if (!about->is_object()) throw EqReadError("the headphone list's \"autoeq\" is not an object");
    if (const auto* date = base::json::find(*about, "date"); date && !date->is_string() && !date->is_null())
      throw EqReadError("the headphone list's date is not a text");
  }
  std::vector<EqHeadphone> models;
  models.reserve(list->size());
  // One malformed entry throws out of the loop, so the list is given whole or not at all.
  for (const auto& entry : *list) {
    if (!entry.is_array()) throw EqReadError("a headphone entry is not a list");
    models.push_back(EqHeadphone::of(textAt(entry, 0, "a headphone's name"), arrayAt(entry, 1, "its measurements")));
  }
  return std::make_shared<const EqHeadphones>(std::move(models));
}

base::Task<EqHeadphonesPtr> EqHeadphones::load(std::filesystem::path asset) {
  struct Load {
    base::Task<EqHeadphonesPtr> task;
    // Tells a new load from the failed one it replaced. Two callers await load 1; the first to see
    // it fail erases it, a new call starts load 2, and the second caller then leaves load 2 alone.
    std::uint64_t number = 0;
  };
  // One load per list, on the UI thread; the program has one list.
  static std::map<std::filesystem::path, Load> loads;
  static std::uint64_t count = 0;
  auto found = loads.find(asset);
  if (found == loads.end())
    found =
        loads.emplace(asset, Load{base::runInWorker([asset] { return parse(base::readFile(asset)); }), ++count}).first;
  // Copied before the wait, since another caller may erase the map entry while this one is
  // suspended.
  const auto load = found->second;
  try {
    co_return co_await load.task;
  } catch (...) {
    // Only the load that failed is forgotten: a later one may already have taken its place.
    if (auto now = loads.find(asset); now != loads.end() && now->second.number == load.number) loads.erase(now);
    throw;
  }
}

std::vector<const EqHeadphone*> EqHeadphones::search(std::string_view query) const {
  // The pieces between runs of white space, folded; pieces that fold to nothing are no words.
  std::vector<std::string> words;
  std::string piece;
  const auto take = [&] {
    if (auto folded = fold(piece); !folded.empty()) words.push_back(std::move(folded));
    piece.clear();
  };
  for (size_t pos = 0; pos < query.size();) {
    const auto begin = pos;
    if (base::text::isWhiteSpace(base::text::decodeAt(query, pos)))
      take();
    else
      piece.append(query.substr(begin, pos - begin));
  }
  take();
  std::vector<const EqHeadphone*> out;
  if (words.empty()) {
    for (const auto& model : models_) out.push_back(&model);
    return out;
  }
  // The words are joined without gaps because folded names have none: "HD 6" gives the key "hd6",
  // which begins "hd600".
  std::string key;
  for (const auto& word : words) key += word;
  struct Match {
    int rank;
    size_t length;
    size_t index;
  };
  std::vector<Match> matches;
  for (size_t i = 0; i < models_.size(); ++i) {
    const auto& name = folded_[i];
    if (!std::ranges::all_of(words, [&](const auto& w) { return name.find(w) != std::string::npos; })) continue;
    // Rank 0 is a name that begins with the whole key, 1 one where the first query word starts a
    // word, 2 the rest. For "HD 600", folded to "hd600" with starts 0 and 2, the query "hd6" gets
    // 0, "600 hd" gets 1 and "d6" gets 2.
    int rank = 2;
    if (name.starts_with(key)) {
      rank = 0;
    } else {
      // Later occurrences are tried too, as an early one may lie inside a word and the next at the
      // start of one.
      for (auto at = name.find(words[0]); at != std::string::npos; at = name.find(words[0], at + 1))
        if (std::ranges::find(starts_[i], at) != starts_[i].end()) {
          rank = 1;
          break;
        }
    }
    matches.push_back({rank, name.size(), i});
  }
  // The index comes last so that no two matches tie; equal ranks and lengths then keep list order
  // although the sort is not stable.
  std::ranges::sort(matches, [](const Match& a, const Match& b) {
    return std::tie(a.rank, a.length, a.index) < std::tie(b.rank, b.length, b.index);
  });
  for (const auto& m : matches) out.push_back(&models_[m.index]);
  return out;
}

const EqHeadphone* EqHeadphones::of(const EqCorrectionPtr& correction) const {
  if (!correction || !correction->source.starts_with(kEqListSource)) return nullptr;
  for (const auto& model : models_)
    if (model.name() == correction->model) return model.measurementOf(correction) ? &model : nullptr;
  return nullptr;
}

std::string EqHeadphones::fold(std::string_view text) { return foldLowered(base::text::toLower(text)); }

std::vector<size_t> EqHeadphones::wordStarts(std::string_view name) {
  std::vector<size_t> starts;
  size_t position = 0;
  bool afterDropped = true;
  for (size_t pos = 0; pos < name.size();) {
    const auto begin = pos;
    base::text::decodeAt(name, pos);
    const auto folded = fold(name.substr(begin, pos - begin));
    if (folded.empty()) {
      afterDropped = true;
      continue;
    }
    // Positions count bytes of the folded name, not of `name`. In "HD 600" the H is pushed at 0;
    // the space folds to nothing and sets the flag, and the 6 is pushed at 2, since "h" and "d"
    // added one byte each.
    if (afterDropped) starts.push_back(position);
    afterDropped = false;
    position += folded.size();
  }
  return starts;
}

}  // namespace eq
