// The model's one-pointer optional text: it answers as std::optional<std::string> does, and copies share one text.
#include "kz_core/optional_text.hpp"

#include <gtest/gtest.h>

#include "kz_core/track.hpp"

namespace {

using kz::OptionalText;

TEST(OptionalText, ComparesAndReadsAsAnOptionalText) {
  const OptionalText none, empty(""), a("a"), b(std::string("b"));
  const std::optional<std::string> noneOpt, aOpt("a");
  // Each row: the two sides, and whether they are equal and ordered as std::optional orders them.
  struct Row {
    OptionalText left;
    std::optional<std::string> right;
  };
  for (const Row& row : {Row{none, noneOpt}, Row{none, aOpt}, Row{empty, aOpt}, Row{a, noneOpt}, Row{a, aOpt},
                         Row{b, aOpt}, Row{empty, std::string()}}) {
    const std::optional<std::string> left = row.left;
    EXPECT_EQ(row.left == row.right, left == row.right);
    EXPECT_EQ(row.left != row.right, left != row.right);
    EXPECT_EQ(row.left < OptionalText(row.right), left < row.right);
    EXPECT_EQ(row.right == row.left, left == row.right);
  }
  EXPECT_TRUE(none == std::nullopt);
  EXPECT_FALSE(empty == std::nullopt) << "an empty text is a text";
  EXPECT_TRUE(a == "a");
  EXPECT_FALSE(none == "");
  EXPECT_TRUE(b == std::string("b"));
  EXPECT_EQ(a.value_or("x"), "a");
  EXPECT_EQ(none.value_or("x"), "x");
  EXPECT_EQ(a->size(), 1u);
  EXPECT_THROW((void)none.value(), std::bad_optional_access);
  EXPECT_EQ(sizeof(OptionalText), sizeof(void*));
}

TEST(OptionalText, CopiesAndPooledTextsShareOneCopy) {
  const OptionalText album("local~1:album-7");
  OptionalText copy = album;
  EXPECT_TRUE(copy.sharesWith(album));
  copy = "other";
  EXPECT_EQ(*album, "local~1:album-7") << "assigning a copy leaves the original";

  kz::TextPool pool;
  const auto first = pool.shared(std::optional<std::string>("local~1:album-7"));
  const auto second = pool.shared(OptionalText("local~1:album-7"));
  EXPECT_TRUE(first.sharesWith(second));
  EXPECT_FALSE(pool.shared(OptionalText("local~1:album-8")).sharesWith(first));
  EXPECT_FALSE(pool.shared(OptionalText()).has_value());

  // Records made with pooled texts read and compare as any other.
  const kz::Track one({.id = "t1", .albumId = first});
  const kz::Track two({.id = "t1", .albumId = std::optional<std::string>("local~1:album-7")});
  EXPECT_EQ(one, two);
  EXPECT_EQ(one->albumId, "local~1:album-7");
}

}  // namespace
