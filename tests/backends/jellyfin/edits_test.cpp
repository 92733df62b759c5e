#include <gtest/gtest.h>

#include "backends/jellyfin/fixture.hpp"
#include "base/json.hpp"
#include "kz_core/unsupported.hpp"

using namespace jellyfin_test;
using base::Json;
using kz::MetadataField;

namespace {

// Members are built in the order they are declared, and that order matters: the accounts and the
// catalogue need the server, and the sign-in needs the account "ann" to be there already.
// GoogleTest makes a new fixture for each test, so an edit in one can't reach another.
class JellyfinEdits : public ::testing::TestWithParam<bool> {
 protected:
  support::JellyfinStandIn server{{.emby = GetParam()}};
  std::string ann = server.addUser("ann", kPassword, true);
  std::string bob = server.addUser("bob", "bobs-pw", false);
  Catalogue c = fillCatalogue(server);
  std::shared_ptr<JellyfinBackend> source = signedIn(server);

  kz::MetadataEdit edit(kz::ItemKind kind, std::string id) {
    kz::MetadataEdit out;
    out.kind = kind;
    out.ids = {std::move(id)};
    return out;
  }
};

kz::Bytes bytesOf(std::string_view text) { return kz::Bytes(std::vector<std::uint8_t>(text.begin(), text.end())); }

}  // namespace

TEST_P(JellyfinEdits, AnAlbumEditReachesItsTracksAndShowsInLaterReads) {
  auto change = edit(kz::ItemKind::album, c.first);
  change.changes.insert_or_assign(MetadataField::title, kz::MetadataValue(std::string("First (Remastered)")));
  change.changes.insert_or_assign(MetadataField::year, kz::MetadataValue(std::int64_t{2011}));
  change.changes.insert_or_assign(MetadataField::genres, kz::MetadataValue(std::vector<std::string>{"Bop"}));
  base::runSync(source->updateMetadata(change));
  const auto album = base::runSync(source->album(c.first));
  EXPECT_EQ((*album)->title, "First (Remastered)");
  EXPECT_EQ((*album)->year, 2011);
  EXPECT_EQ((*album)->genres, std::vector<std::string>{"Bop"});
  EXPECT_EQ(server.item(c.first)["PremiereDate"], nullptr) << "no old date to keep";
  // Title and genres lock their fields on the server, while the year, changed in the same edit,
  // adds no lock. JSON arrays compare in order, so Name has to come before Genres.
  EXPECT_EQ(server.item(c.first)["LockedFields"], Json::parse(R"(["Name", "Genres"])"));
  for (const auto& track : base::runSync(source->tracksForAlbum(c.first))) {
    EXPECT_EQ(track->albumTitle, "First (Remastered)");
    EXPECT_EQ(track->year, 2011);
  }

  auto sort = edit(kz::ItemKind::artist, c.alpha);
  // An empty value clears the field, which the server is expected to hold as an empty
  // ForcedSortName rather than a missing one.
  sort.changes.insert_or_assign(MetadataField::sortTitle, kz::MetadataValue(std::monostate{}));
  base::runSync(source->updateMetadata(sort));
  EXPECT_EQ(server.item(c.alpha)["ForcedSortName"], "");
  // Here the flavours differ: the stored item has a SortName on Emby and none on Jellyfin.
  EXPECT_EQ(server.item(c.alpha).contains("SortName"), GetParam());
}

TEST_P(JellyfinEdits, WhatMayBeEditedFollowsTheAdministratorFlag) {
  EXPECT_EQ(source->editableFields(kz::ItemKind::artist),
            (std::set<MetadataField>{MetadataField::sortTitle, MetadataField::summary}));
  EXPECT_TRUE(source->canSetArtwork(kz::ItemKind::album));
  EXPECT_FALSE(source->canSetArtwork(kz::ItemKind::track));
  // The same server gives "bob", added with false where "ann" has true, no editable album fields
  // and no artwork.
  auto plain = base::runSync(
      JellyfinBackend::signIn(*base::Uri::parse(server.url()), flavorOf(server), "bob", "bobs-pw", kVersion, kDevice));
  base::runSync(plain->load());
  EXPECT_TRUE(plain->editableFields(kz::ItemKind::album).empty());
  EXPECT_FALSE(plain->canSetArtwork(kz::ItemKind::album));
  // Merging is refused in both flavours, even for the account that may edit.
  EXPECT_THROW(base::runSync(source->mergeAlbums(c.first, {c.second})), kz::UnsupportedError);
  try {
    base::runSync(source->albumMatches(c.first, std::nullopt, std::nullopt));
  } catch (const kz::UnsupportedError& error) {
    EXPECT_EQ(std::string(error.what()),
              std::string(GetParam() ? "Emby" : "Jellyfin") + " album matching is not supported");
  }
}

TEST_P(JellyfinEdits, PicturesAreUploadedAsBase64AndNewBackdropsGoFirst) {
  // The text opens with the PNG signature. The edit names no picture type, yet the upload has to
  // say image/png.
  const std::string png = "\x89PNG\r\n\x1a\n-picture";
  base::runSync(source->updateArtwork({.kind = kz::ItemKind::album, .ids = {c.first}, .image = bytesOf(png)}));
  const auto upload = server.requestsTo("POST", "Items/" + c.first + "/Images/Primary");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(upload[0].headers.get("Content-Type"), "image/png");
  EXPECT_EQ(server.images(c.first, "Primary").size(), 1u);

  base::runSync(source->updateBackground({.kind = kz::ItemKind::artist, .ids = {c.alpha}, .image = bytesOf("one")}));
  EXPECT_TRUE(server.requestsTo("POST", "Items/" + c.alpha + "/Images/Backdrop/0/Index").empty())
      << "a first backdrop is not moved";
  // With one backdrop already there, the new one has to end up first: the artist's background is
  // then the item's id, a colon and the first tag in the server's list.
  base::runSync(source->updateBackground({.kind = kz::ItemKind::artist, .ids = {c.alpha}, .image = bytesOf("two!")}));
  const auto tags = server.images(c.alpha, "Backdrop");
  ASSERT_EQ(tags.size(), 2u);
  const auto artist = base::runSync(source->artists(std::nullopt))[0];
  EXPECT_EQ(artist->background, c.alpha + ":" + tags[0]);
  EXPECT_NE(tags[0], tags[1]);

  // An edit without an image removes the picture.
  base::runSync(source->updateArtwork({.kind = kz::ItemKind::album, .ids = {c.first}}));
  EXPECT_TRUE(server.images(c.first, "Primary").empty());
}

INSTANTIATE_TEST_SUITE_P(Flavours, JellyfinEdits, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Emby" : "Jellyfin"; });
