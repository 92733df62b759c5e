/*
 * Checks the two pure functions behind Plex's pushed changes: plexNotificationsUri derives the web
 * socket address from the server address, and plexLibraryChanged decides whether a message means
 * that the music changed. The table feeds in one parsed message per case.
 */
#include <gtest/gtest.h>

#include "backends/plex/plex_backend.hpp"
#include "base/json.hpp"

using namespace backends::plex;

TEST(PlexNotificationsTest, AddressesTheSocketAfterTheScheme) {
  // The path and query of the server address are dropped; only host and port carry over, and https
  // becomes wss.
  EXPECT_EQ(plexNotificationsUri(*base::Uri::parse("https://h.example:32400/x?y=1")),
            "wss://h.example:32400/:/websockets/notifications?filters=activity");
  EXPECT_EQ(plexNotificationsUri(*base::Uri::parse("http://10.0.0.2:32400")),
            "ws://10.0.0.2:32400/:/websockets/notifications?filters=activity");
}

TEST(PlexNotificationsTest, CountsFinishedLibraryActivitiesOfTheMusic) {
  // Section ids are held as text, while the first message sends the number 3, so both forms must
  // compare equal.
  const std::set<std::string> music{"3"};
  struct Case {
    const char* message;
    bool change;
  };
  // Each false case breaks one condition: the section, the event, the container type or the
  // activity type. An activity without a Context names no section and still counts as a change.
  const Case cases[] = {
      {R"({"NotificationContainer":{"type":"activity","ActivityNotification":[{"event":"ended",
         "Activity":{"type":"library.update.section","Context":{"librarySectionID":3}}}]}})",
       true},
      {R"({"NotificationContainer":{"type":"activity","ActivityNotification":[{"event":"ended",
         "Activity":{"type":"library.update.section","Context":{"librarySectionID":"9"}}}]}})",
       false},
      {R"({"NotificationContainer":{"type":"activity","ActivityNotification":[{"event":"ended",
         "Activity":{"type":"library.refresh.items"}}]}})",
       true},
      {R"({"NotificationContainer":{"type":"activity","ActivityNotification":[{"event":"progress",
         "Activity":{"type":"library.update.section"}}]}})",
       false},
      {R"({"NotificationContainer":{"type":"playing","ActivityNotification":[{"event":"ended",
         "Activity":{"type":"library.update.section"}}]}})",
       false},
      {R"({"NotificationContainer":{"type":"activity","ActivityNotification":[{"event":"ended",
         "Activity":{"type":"media.generate.thumbs"}}]}})",
       false},
  };
  for (const auto& [text, change] : cases) {
    const auto message = base::json::parse(text);
    EXPECT_EQ(plexLibraryChanged(&message, music), change) << text;
  }
  // A null message is allowed and means no change.
  EXPECT_FALSE(plexLibraryChanged(nullptr, music));
}
