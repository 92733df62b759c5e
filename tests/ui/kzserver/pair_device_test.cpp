// The pairing dialog over the stand-in: a link shown as a QR code with its countdown, copied, run out and made
// again, and the server's refusal in its place; the time left in words.
#include "ui/kzserver/pair_device.hpp"

#include <gtest/gtest.h>

#include "backends/kzserver/pair_link.hpp"
#include "people_fixture.hpp"

namespace ui::kzserver::fixture {
namespace {

using namespace std::chrono_literals;
using view::By;

TEST(KzTimeLeft, ReadsSecondsUnderAMinuteAndWholeMinutesRoundedUp) {
  // Below a minute the part of a second is dropped: 59400 ms gives 59 and 400 ms gives 0. From a
  // minute on any part counts as a whole one, so 61000 ms is already "2 minutes" while 120000 ms
  // stays at 2.
  const struct {
    std::chrono::milliseconds left;
    const char* text;
  } cases[] = {{59400ms, "59 seconds"}, {60000ms, "a minute"},   {61000ms, "2 minutes"},
               {120000ms, "2 minutes"}, {121000ms, "3 minutes"}, {400ms, "0 seconds"}};
  for (const auto& c : cases) EXPECT_EQ(kzTimeLeft(c.left), c.text) << c.left.count();
}

class KzPairDeviceTest : public KzPeopleUiTest {};

TEST_F(KzPairDeviceTest, ShowsALinkThatCountsDownCopiesRunsOutAndIsMadeAgain) {
  server.state().offerMinutes = 3;
  auto kz = source();
  view::Tester t(window([kz](view::Context& c) { base::spawn(showKzPairDevice(c, kz)); }),
                 {.size = {900, 860}, .clock = &clock});
  wallIsNow();
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("Add a device")));
  EXPECT_TRUE(t.exists(By::text("Sign in another of your devices to Home Music, without your password.")));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("QR code of the pairing link")); }));
  EXPECT_TRUE(t.exists(By::text("Works once, for 3 minutes more.")));
  EXPECT_EQ(requestsTo("POST", "pairing-offers"), 1U);

  t.tap(By::label("Copy link"));
  const auto link = backends::kzserver::KzPairLink::parse(t.clipboard());
  ASSERT_TRUE(link) << t.clipboard();
  EXPECT_EQ(link->id, server.key());
  EXPECT_TRUE(server.state().pairingSecrets.contains(link->secret));
  EXPECT_TRUE(t.exists(By::text("Copied")));
  t.advance(1500ms);
  t.tap(By::label("Copied"));
  t.advance(1500ms);
  EXPECT_TRUE(t.exists(By::text("Copied"))) << "a second copy starts the two seconds again";
  // The second copy came at 1.5 s. At 3 s its note is 1.5 s old and still shown; at 3.6 s it is
  // 2.1 s old and gone.
  t.advance(600ms);
  EXPECT_TRUE(t.exists(By::text("Copy link")));

  // The countdown follows the clock to the moment the link runs out.
  t.advance(1min);
  // Some 63.6 s of the 180 have passed, and the 116.4 s left round up to 2 minutes.
  EXPECT_TRUE(until(t, [&] { return t.exists(By::text("Works once, for 2 minutes more.")); }));
  // The stand-in gives whole seconds: some 8 or 9 seconds are left.
  t.advance(2min - 3600ms - 10s);
  EXPECT_TRUE(until(t, [&] { return t.exists(By::textContaining(" seconds more.")); }))
      << testing::PrintToString(t.texts());
  t.advance(11s);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("This link has run out.")); }));
  EXPECT_FALSE(t.exists(By::text("Copy link")));
  // The next link is made now, as the server's clock has it.
  wallIsNow();
  t.tap(By::label("Make another"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Works once, for 3 minutes more.")); }));
  // Running out asks for nothing by itself; the second request comes from "Make another".
  EXPECT_EQ(requestsTo("POST", "pairing-offers"), 2U);
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Copy link", "Done"}));
  t.key("Tab");
  // Return after a single Tab closes the dialog, so the Tab has landed on "Done".
  t.key("Return");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Add a device")));
  EXPECT_TRUE(server.state().pairingSecrets.size() == 2U) << "closing takes no link back";
}

TEST_F(KzPairDeviceTest, ARefusalShowsTheServersSentenceAndAnythingElseThatItCouldNotBeReached) {
  auto kz = source();
  view::Tester t(window([kz](view::Context& c) { base::spawn(showKzPairDevice(c, kz)); }),
                 {.size = {900, 860}, .clock = &clock});
  // The refusal must be in place before the tap, because the dialog asks for its link on opening.
  server.state().overrides["pairing-offers"] =
      support::kzRefusal(403, "pairing.off", "Pairing is turned off on this server.");
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Pairing is turned off on this server.")); }));
  EXPECT_FALSE(t.exists(By::label("QR code of the pairing link")));
  // The status says the link was made, but a number is no link, so the answer cannot be read and
  // gets the general sentence.
  server.state().overrides["pairing-offers"] = net::ServerResponse::json(201, R"({"link": 5})");
  t.key("Escape");
  t.settle();
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("The server couldn\u2019t be reached.")); }));
}

}  // namespace
}  // namespace ui::kzserver::fixture
