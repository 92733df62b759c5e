// Whether two language codes name the same language.
#include <array>
#include <string>

#include "base/text.hpp"
#include "kz_core/lyrics.hpp"

namespace kz {
namespace {

// One row of the table. A row whose third column is empty gains no false match from it, because
// the lookup compares the columns only with codes of exactly three characters.
struct Codes {
  std::string_view two;
  std::string_view three;          ///< ISO 639-2/T
  std::string_view bibliographic;  ///< ISO 639-2/B where it differs
};

// The lookup scans from the three-letter columns to the first one, so row order carries no meaning
// as long as no three-letter code stands in two rows. The stated size must cover the rows: one row
// too many does not compile, while a size too large leaves empty rows at the end, which match
// nothing.
constexpr std::array<Codes, 184> kCodes = {{
    {"aa", "aar", ""},    {"ab", "abk", ""},    {"ae", "ave", ""},    {"af", "afr", ""},    {"ak", "aka", ""},
    {"am", "amh", ""},    {"an", "arg", ""},    {"ar", "ara", ""},    {"as", "asm", ""},    {"av", "ava", ""},
    {"ay", "aym", ""},    {"az", "aze", ""},    {"ba", "bak", ""},    {"be", "bel", ""},    {"bg", "bul", ""},
    {"bh", "bih", ""},    {"bi", "bis", ""},    {"bm", "bam", ""},    {"bn", "ben", ""},    {"bo", "bod", "tib"},
    {"br", "bre", ""},    {"bs", "bos", ""},    {"ca", "cat", ""},    {"ce", "che", ""},    {"ch", "cha", ""},
    {"co", "cos", ""},    {"cr", "cre", ""},    {"cs", "ces", "cze"}, {"cu", "chu", ""},    {"cv", "chv", ""},
    {"cy", "cym", "wel"}, {"da", "dan", ""},    {"de", "deu", "ger"}, {"dv", "div", ""},    {"dz", "dzo", ""},
    {"ee", "ewe", ""},    {"el", "ell", "gre"}, {"en", "eng", ""},    {"eo", "epo", ""},    {"es", "spa", ""},
    {"et", "est", ""},    {"eu", "eus", "baq"}, {"fa", "fas", "per"}, {"ff", "ful", ""},    {"fi", "fin", ""},
    {"fj", "fij", ""},    {"fo", "fao", ""},    {"fr", "fra", "fre"}, {"fy", "fry", ""},    {"ga", "gle", ""},
    {"gd", "gla", ""},    {"gl", "glg", ""},    {"gn", "grn", ""},    {"gu", "guj", ""},    {"gv", "glv", ""},
    {"ha", "hau", ""},    {"he", "heb", ""},    {"hi", "hin", ""},    {"ho", "hmo", ""},    {"hr", "hrv", ""},
    {"ht", "hat", ""},    {"hu", "hun", ""},    {"hy", "hye", "arm"}, {"hz", "her", ""},    {"ia", "ina", ""},
    {"id", "ind", ""},    {"ie", "ile", ""},    {"ig", "ibo", ""},    {"ii", "iii", ""},    {"ik", "ipk", ""},
    {"io", "ido", ""},    {"is", "isl", "ice"}, {"it", "ita", ""},    {"iu", "iku", ""},    {"ja", "jpn", ""},
    {"jv", "jav", ""},    {"ka", "kat", "geo"}, {"kg", "kon", ""},    {"ki", "kik", ""},    {"kj", "kua", ""},
    {"kk", "kaz", ""},    {"kl", "kal", ""},    {"km", "khm", ""},    {"kn", "kan", ""},    {"ko", "kor", ""},
    {"kr", "kau", ""},    {"ks", "kas", ""},    {"ku", "kur", ""},    {"kv", "kom", ""},    {"kw", "cor", ""},
    {"ky", "kir", ""},    {"la", "lat", ""},    {"lb", "ltz", ""},    {"lg", "lug", ""},    {"li", "lim", ""},
    {"ln", "lin", ""},    {"lo", "lao", ""},    {"lt", "lit", ""},    {"lu", "lub", ""},    {"lv", "lav", ""},
    {"mg", "mlg", ""},    {"mh", "mah", ""},    {"mi", "mri", "mao"}, {"mk", "mkd", "mac"}, {"ml", "mal", ""},
    {"mn", "mon", ""},    {"mr", "mar", ""},    {"ms", "msa", "may"}, {"mt", "mlt", ""},    {"my", "mya", "bur"},
    {"na", "nau", ""},    {"nb", "nob", ""},    {"nd", "nde", ""},    {"ne", "nep", ""},    {"ng", "ndo", ""},
    {"nl", "nld", "dut"}, {"nn", "nno", ""},    {"no", "nor", ""},    {"nr", "nbl", ""},    {"nv", "nav", ""},
    {"ny", "nya", ""},    {"oc", "oci", ""},    {"oj", "oji", ""},    {"om", "orm", ""},    {"or", "ori", ""},
    {"os", "oss", ""},    {"pa", "pan", ""},    {"pi", "pli", ""},    {"pl", "pol", ""},    {"ps", "pus", ""},
    {"pt", "por", ""},    {"qu", "que", ""},    {"rm", "roh", ""},    {"rn", "run", ""},    {"ro", "ron", "rum"},
    {"ru", "rus", ""},    {"rw", "kin", ""},    {"sa", "san", ""},    {"sc", "srd", ""},    {"sd", "snd", ""},
    {"se", "sme", ""},    {"sg", "sag", ""},    {"si", "sin", ""},    {"sk", "slk", "slo"}, {"sl", "slv", ""},
    {"sm", "smo", ""},    {"sn", "sna", ""},    {"so", "som", ""},    {"sq", "sqi", "alb"}, {"sr", "srp", ""},
    {"ss", "ssw", ""},    {"st", "sot", ""},    {"su", "sun", ""},    {"sv", "swe", ""},    {"sw", "swa", ""},
    {"ta", "tam", ""},    {"te", "tel", ""},    {"tg", "tgk", ""},    {"th", "tha", ""},    {"ti", "tir", ""},
    {"tk", "tuk", ""},    {"tl", "tgl", ""},    {"tn", "tsn", ""},    {"to", "ton", ""},    {"tr", "tur", ""},
    {"ts", "tso", ""},    {"tt", "tat", ""},    {"tw", "twi", ""},    {"ty", "tah", ""},    {"ug", "uig", ""},
    {"uk", "ukr", ""},    {"ur", "urd", ""},    {"uz", "uzb", ""},    {"ve", "ven", ""},    {"vi", "vie", ""},
    {"vo", "vol", ""},    {"wa", "wln", ""},    {"wo", "wol", ""},    {"xh", "xho", ""},    {"yi", "yid", ""},
    {"yo", "yor", ""},    {"za", "zha", ""},    {"zh", "zho", "chi"}, {"zu", "zul", ""},
}};

/// The code's primary part, lower-cased, in its two-letter form when it has one.
std::string normalised(std::string_view code) {
  // Trimming comes first because the length decides below whether the table is asked: " ger " has
  // five characters and would miss it.
  auto trimmed = base::text::trim(code);
  // Region and script are dropped after either separator, so "pt-BR" and "pt_PT" both become "pt",
  // and "zh-Hans" equals "zh-Hant". Without a separator the search gives npos and the whole code
  // stays; a code that begins with a separator becomes empty.
  trimmed = trimmed.substr(0, trimmed.find_first_of("-_"));
  std::string lowered = base::text::toLower(trimmed);
  // Both three-letter forms lead to one result: "ger" and "deu" give "de", "fre" and "fra" give
  // "fr". Two-letter codes are already in the target form and skip the scan.
  if (lowered.size() == 3)
    for (const auto& codes : kCodes)
      if (lowered == codes.three || lowered == codes.bibliographic) return std::string(codes.two);
  // A three-letter code without a row stays as it is, so "haw" still equals "haw-US". Other
  // lengths pass through unchecked: "german" equals "German" but not "de".
  return lowered;
}

}  // namespace

// Compares the normalised forms, so the order of the arguments does not matter. "GER" and "de-AT"
// both end as "de" and are the same; "nb" and "no" have rows of their own and differ.
bool sameLanguage(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  // An absent code means an unknown language, so even two absent codes are not the same.
  if (!a || !b) return false;
  const auto left = normalised(*a), right = normalised(*b);
  // Blank codes and ones like "-US" normalise to nothing and match nothing. Testing the left side
  // is enough, as equality then covers the right.
  return !left.empty() && left == right;
}

}  // namespace kz
