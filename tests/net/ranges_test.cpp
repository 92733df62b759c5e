/*
 * Pins how a Range request header and a resource's size become the part to serve, and how
 * Content-Range values are read and Range values written. The table walks `rangeToServe` through
 * its three outcomes, and the second test covers the two text forms used on the asking side.
 */
#include "net/ranges.hpp"

#include <gtest/gtest.h>

namespace net {
namespace {

using Kind = ServedRange::Kind;

TEST(Ranges, ServedPartForRangeHeader) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t size = 0;
    // The numbers after the kind are an offset and a length, not a last byte: "bytes=0-9" gives 0
    // and 10.
    ServedRange expected;
  };
  const Case cases[] = {
      {std::nullopt, 100, {Kind::Whole, 0, 100}},
      {"bytes=0-9", 100, {Kind::Part, 0, 10}},
      {"bytes=90-", 100, {Kind::Part, 90, 10}},
      {"bytes=90-500", 100, {Kind::Part, 90, 10}},  // a last byte past the end is cut
      {"bytes=-30", 100, {Kind::Part, 70, 30}},
      {"bytes=-300", 100, {Kind::Part, 0, 100}},
      {"bytes=100-", 100, {Kind::Unsatisfiable, 0, 0}},
      {"bytes=0-", 0, {Kind::Unsatisfiable, 0, 0}},
      {"bytes=-0", 100, {Kind::Unsatisfiable, 0, 0}},
      {"bytes=5-2", 100, {Kind::Whole, 0, 100}},      // malformed: ignored
      {"bytes=0-1,5-6", 100, {Kind::Whole, 0, 100}},  // several ranges: the whole
      {"items=0-1", 100, {Kind::Whole, 0, 100}},      // another unit
      {"bytes=x-1", 100, {Kind::Whole, 0, 100}},
      {"bytes=18446744073709551616-", 100, {Kind::Whole, 0, 100}},  // overflow
  };
  for (const auto& c : cases) EXPECT_EQ(rangeToServe(c.header, c.size), c.expected) << c.header.value_or("(none)");
}

TEST(Ranges, ContentRangeHeader) {
  EXPECT_EQ(parseContentRange("bytes 0-99/100"), (ContentRange{0, 99, 100}));
  EXPECT_EQ(parseContentRange("bytes 5-9/*"), (ContentRange{5, 9, std::nullopt}));
  EXPECT_EQ(parseContentRange(" Bytes 5-9/10 "), (ContentRange{5, 9, 10}));
  // In "0-99/99" the last byte equals the size, so it lies one past the final byte, 98.
  for (std::string_view bad : {"bytes */100", "bytes 9-5/100", "bytes 0-99/99", "items 0-1/2", "bytes 0-1", ""})
    EXPECT_EQ(parseContentRange(bad), std::nullopt) << bad;
  // The second number is an inclusive last byte, so 0 to 32767 asks for 32768 bytes.
  EXPECT_EQ(rangeHeaderValue({0, 32767}), "bytes=0-32767");
  EXPECT_EQ(rangeHeaderValue({100, std::nullopt}), "bytes=100-");
}

}  // namespace
}  // namespace net
