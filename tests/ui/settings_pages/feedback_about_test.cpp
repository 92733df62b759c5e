// The feedback form and dialog against a send operation the test answers, and the About card.
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_pages/about.hpp"
#include "ui/settings_pages/feedback.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace settings_pages {
namespace {

using namespace std::chrono_literals;
using view::By;

/// Records what was sent and answers with the next queued result, or holds the send while `held` is set.
struct Sender {
  // Holds both arguments just as the form passed them, so a test can tell a missing address
  // (`nullopt`) from an empty string.
  struct Sent {
    std::string text;
    std::optional<std::string> email;
  };
  std::vector<Sent> sent;
  // A single value that is read at each send and not used up: it answers later sends too until a
  // test changes it. An empty optional means the send succeeded.
  std::optional<app::FeedbackError> answer;
  // Set only once a send has been made with `hold` on, so a test must send before it dereferences
  // this. A second held send replaces the first one's completer.
  std::optional<base::Completer<std::optional<app::FeedbackError>>> held;
  bool hold = false;

  // The returned function captures `this`, so the Sender has to outlive the tester whose views
  // hold it; the tests declare it first. A send is recorded before it is answered, which is why
  // `sent` also counts failed and held sends.
  SendFeedback operation() {
    return [this](std::string text, std::optional<std::string> email) {
      sent.push_back({std::move(text), std::move(email)});
      base::Completer<std::optional<app::FeedbackError>> done;
      auto task = done.task();
      if (hold) {
        // Keeps a copy of the completer, since `done` ends with this call. Completing the copy
        // later finishes the task returned below.
        held = done;
      } else {
        done.complete(answer);
      }
      return task;
    };
  }
};

// Adds to what the field holds instead of replacing it: filling "   " and then "The queue forgets
// its order" leaves the three blanks in front. The half second after the tap lets the field settle
// before the typing starts.
void fill(view::Tester& t, const By& field, const std::string& text) {
  t.tap(field);
  t.advance(500ms, 125ms);
  t.type(text);
}

TEST(FeedbackPanel, SendsOnlyAMessageAndSaysHowItWent) {
  Sender sender;
  view::Tester t(view::Box{.width = 640, .child = FeedbackPanel{.send = sender.operation()}}, {.size = {700, 600}});

  // Blanks are no message: neither the button nor Enter in the address sends.
  fill(t, By::label("Message"), "   ");
  // The message holds three blanks at this point, so this press tests the button and the Return
  // below tests the address field, with the same message.
  t.tap(By::text("Send feedback"));
  fill(t, By::label("Your email"), "  ");
  t.key("Return");
  EXPECT_TRUE(sender.sent.empty());

  // A failure keeps what was typed and names the support address.
  fill(t, By::label("Message"), "The queue forgets its order");
  // Set before the press, because the operation reads `answer` at the moment it is called.
  sender.answer = app::FeedbackError::network;
  t.tap(By::text("Send feedback"));
  ASSERT_EQ(sender.sent.size(), 1u);
  // The message goes untrimmed, so the blanks from the first fill lead it. The address is trimmed,
  // and its two blanks leave nothing to pass.
  EXPECT_EQ(sender.sent[0].text, "   The queue forgets its order");
  EXPECT_EQ(sender.sent[0].email, std::nullopt) << "an address of blanks is none";
  t.pump();
  EXPECT_TRUE(t.exists(By::textContaining("Check the connection and try again, or email " + app::supportEmail())));
  // Nothing is typed between the two failures. This second send happens only if the first failure
  // left the message in the form.
  sender.answer = app::FeedbackError::unconfigured;
  t.tap(By::text("Send feedback"));
  t.pump();
  EXPECT_TRUE(t.exists(By::textContaining("That could not be sent just now. Try again later, or email")));

  // While it sends, the button says so and takes no second press; success thanks and empties the form.
  sender.hold = true;
  // The address field still holds two blanks from earlier, so the form has something to trim off
  // this address.
  fill(t, By::label("Your email"), "me@example.org");
  t.tap(By::text("Send feedback"));
  EXPECT_TRUE(t.exists(By::text("Sending…")));
  t.tap(By::text("Sending…"));
  // The network failure, the unconfigured failure and the held send make three. A fourth would
  // mean that the press on "Sending…" got through.
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[2].email, "me@example.org") << "the address goes trimmed";
  // An empty optional reports success. The form hears of it through the loop, so the test pumps
  // until the thanks appear instead of looking once.
  sender.held->complete(std::nullopt);
  EXPECT_TRUE(base::runUntil([&] {
    t.pump();
    return t.exists(By::text("Feedback sent"));
  }));
  t.tap(By::text("Write another"));
  EXPECT_FALSE(t.exists(By::text("Feedback sent")));
  // With the message emptied, this press meets the same check as the blanks at the start and the
  // count stays at three.
  t.tap(By::key("feedback.send"));
  EXPECT_EQ(sender.sent.size(), 3u) << "the form is empty again";
}

TEST(FeedbackPanel, TheSupportAddressOpensFromTheKeyboardAndForAssistiveTechnology) {
  Sender sender;
  std::vector<std::string> opened;
  // The panel reaches `openInBrowser` through the AppState provided below. The lambda writes to
  // `opened` by reference, so that vector is declared before the state and the tester.
  auto appState = base::make<app::AppState>(
      app::AppState::Services{.openInBrowser = [&](std::string uri) { opened.push_back(std::move(uri)); }});
  view::Tester t(
      view::ProvideService<app::AppState>{
          .service = appState, .child = view::Box{.width = 640, .child = FeedbackPanel{.send = sender.operation()}}},
      {.size = {700, 600}});
  fill(t, By::label("Message"), "Gaps between tracks");
  sender.answer = app::FeedbackError::network;
  t.tap(By::text("Send feedback"));
  t.pump();
  // The label is the whole sentence, address included, so the line is found as one element and not
  // as a link within a text.
  const auto line =
      By::label("That could not be sent. Check the connection and try again, or email " + app::supportEmail() + ".");
  t.activate(line);
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:" + app::supportEmail()});
  // From the address field, Tab reaches the line and Enter opens the mail program.
  t.tap(By::label("Your email"));
  t.key("Tab");
  t.key("Return");
  // One opening comes from `activate` and one from Return, both on the same line.
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(sender.sent.size(), 1u) << "Enter on the line sends nothing";
}

TEST(FeedbackPanel, APressAnywhereOnTheMessageBoxWritesInIt) {
  Sender sender;
  view::Tester t(view::Box{.width = 640, .child = FeedbackPanel{.send = sender.operation()}}, {.size = {700, 600}});
  // The field spans its six lines, and a press on the last of them writes there.
  const auto field = t.rectOf(By::label("Message"));
  // Six lines at 13 pixels or more come to over 78. A field only one line high fails here, before
  // the press near its lower edge could mislead.
  ASSERT_GT(field.height, 6 * 13.0);
  // Four pixels above the lower edge is within the last line, far from the first line where an
  // empty field's caret stands.
  t.tapAt({field.x + 20, field.bottom() - 4});
  t.advance(500ms, 125ms);
  t.type("Gaps between tracks");
  t.tap(By::text("Send feedback"));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].text, "Gaps between tracks");
}

// The text arrives as one paste, so the limit has to cut a long insertion and not just refuse
// further keys: of 4100 characters the last 100 are dropped.
TEST(FeedbackPanel, KeepsTheFirst4000Characters) {
  Sender sender;
  view::Tester t(view::Box{.width = 640, .child = FeedbackPanel{.send = sender.operation()}}, {.size = {700, 600}});
  t.tap(By::label("Message"));
  t.advance(500ms, 125ms);
  t.setClipboard(std::string(4100, 'a'));
  t.key("v", {.control = true});
  t.tap(By::text("Send feedback"));
  ASSERT_EQ(sender.sent.size(), 1u);
  // `size()` counts bytes, which equals the character count here only because each 'a' is a single
  // byte.
  EXPECT_EQ(sender.sent[0].text.size(), 4000u);
}

/// A button that opens the feedback dialog with the given send operation.
struct Opener {
  SendFeedback send;
  std::shared_ptr<view::StateBase> createState() const;
};

// Shows the dialog from its own `context()`, so the Opener has to stand inside the overlay and
// navigator that the tests build around it.
class OpenerState : public view::State<Opener> {
 public:
  view::View build(view::Context&) override {
    return kit::KitButton{
        .label = "Open", .onPress = [this] {
          // Copied into a local so that the dialog's builder owns its send operation and does not
          // reach back into this state while the dialog is open.
          auto send = view().send;
          // `onPress` cannot wait for the dialog to close, so the task is spawned and its `bool`
          // result is dropped.
          base::spawn(fx::showFxDialog<bool>(
              context(), [send](view::Context&) -> view::View { return FeedbackDialog{.send = send}; }, false));
        }};
  }
};

// Defined after OpenerState because `make_shared` needs the complete class, while OpenerState in
// turn needs Opener declared first.
std::shared_ptr<view::StateBase> Opener::createState() const { return std::make_shared<OpenerState>(); }

TEST(FeedbackDialog, OffersOnlyDoneAfterASendAndKeepsWhatWasTyped) {
  Sender sender;
  view::Tester t(
      view::Overlay{.child = view::Navigator{.initial = view::Route{.builder =
                                                                        [send = sender.operation()](view::Context&) {
                                                                          return view::View(Opener{.send = send});
                                                                        }},
                                             .root = true}},
      {.size = {560, 560}, .reduceMotion = true});
  t.tap(By::text("Open"));
  t.advance(500ms, 250ms);
  EXPECT_TRUE(t.exists(By::key("feedback.send")));
  // No field is tapped first: the text lands in the message only because the dialog gives it the
  // focus on opening.
  t.type("Lyrics scroll too fast");
  sender.answer = app::FeedbackError::server;
  t.tap(By::key("feedback.send"));
  t.pump();
  EXPECT_TRUE(t.exists(By::textContaining("Try again later, or email")));
  EXPECT_TRUE(t.exists(By::text("Cancel")));

  // Clearing the answer turns the next send into a success.
  sender.answer.reset();
  t.tap(By::key("feedback.send"));
  t.pump();
  ASSERT_EQ(sender.sent.size(), 2u);
  // Nothing was typed again after the failure, so the second send carries the text that the form
  // kept.
  EXPECT_EQ(sender.sent[1].text, "Lyrics scroll too fast");
  EXPECT_TRUE(t.exists(By::text("Feedback sent")));
  EXPECT_FALSE(t.exists(By::text("Cancel")));
  t.tap(By::text("Done"));
  t.advance(500ms, 250ms);
  EXPECT_FALSE(t.exists(By::text("Feedback sent")));
  EXPECT_TRUE(t.exists(By::text("Open")));
}

TEST(FeedbackDialog, HugsItsFieldsAndTakesEscapeAsCancelExceptWhileSending) {
  Sender sender;
  // Set before the dialog opens, so the send below stays unanswered until the test completes it.
  sender.hold = true;
  view::Tester t(
      view::Overlay{.child = view::Navigator{.initial = view::Route{.builder =
                                                                        [send = sender.operation()](view::Context&) {
                                                                          return view::View(Opener{.send = send});
                                                                        }},
                                             .root = true}},
      {.size = {560, 1000}, .reduceMotion = true});
  t.tap(By::text("Open"));
  t.advance(500ms, 250ms);
  // In a tall window the buttons stay under the fields instead of at the window's foot.
  const double fieldsEnd = t.rectOf(By::key("feedback.email")).bottom();
  // The window is 1000 high while the form needs much less, so buttons placed at the window's foot
  // would be well over 120 below the address field.
  EXPECT_LT(t.rectOf(By::key("feedback.send")).top() - fieldsEnd, 120);

  t.type("The queue forgets its order");
  t.tap(By::key("feedback.send"));
  t.pump();
  t.key("Escape");
  t.advance(500ms, 250ms);
  EXPECT_TRUE(t.exists(By::key("feedback.send"))) << "a send under way keeps the dialog";
  // Ends the send with an error because a success would swap the form for the thanks. The form
  // stays, and the next Escape counts as Cancel again.
  sender.held->complete(app::FeedbackError::server);
  t.pump();
  t.key("Escape");
  t.advance(500ms, 250ms);
  EXPECT_FALSE(t.exists(By::key("feedback.send")));
  EXPECT_TRUE(t.exists(By::text("Open")));
}

TEST(AboutCard, SaysWhereItPlaysFromAndItsVersion) {
  // The count picks the wording, "1 library" against "2 libraries", and without a connection
  // neither name nor count is shown.
  EXPECT_EQ(libraryLine({}, 0, false), "Not connected to a library");
  EXPECT_EQ(libraryLine("Home server", 2, true), "Plays from Home server · 2 libraries");
  EXPECT_EQ(libraryLine("Local folders", 1, true), "Plays from Local folders · 1 library");
  view::Tester t(view::Box{.width = 560, .child = AboutCard{.version = "1.4.0"}}, {.size = {600, 200}});
  EXPECT_TRUE(t.exists(By::text("Version 1.4.0")));
  // Only the version was given, so the card's defaults describe no connection.
  EXPECT_TRUE(t.exists(By::text("Not connected to a library")));
  // Narrow, the pill goes under the name.
  view::Tester narrow(view::Box{.width = 150, .child = AboutCard{.version = "1.4.0"}}, {.size = {200, 200}});
  // The one pixel of slack allows the two text boxes to touch or overlap slightly when stacked.
  // Side by side, the pill's top would be far above the name's lower edge.
  EXPECT_GT(narrow.rectOf(By::text("Version 1.4.0")).top(), narrow.rectOf(By::text("Kestrune")).bottom() - 1);
}

}  // namespace
}  // namespace settings_pages
