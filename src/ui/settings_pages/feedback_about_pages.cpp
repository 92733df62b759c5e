/*
 * Defines the Feedback page, which wraps the feedback form, and the About page with its version
 * card and the crash report switch. The first function is itself a page maker, while the second
 * returns one, because the switch needs the telemetry service. That service is held weakly and
 * locked only when reports are turned off.
 */
#include "ui/settings_pages/feedback_about_pages.hpp"

#include "app/telemetry.hpp"
#include "state/app_settings.hpp"
#include "ui/settings_pages/about.hpp"
#include "ui/settings_pages/feedback.hpp"

namespace settings_pages {

namespace {

#ifdef NDEBUG
// NDEBUG, the macro that also disables assert, picks the value at compile time; here it only
// decides whether the switch carries a notice.
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

/// Stores the choice; off also ends this run's reports, while on waits for the next start.
base::Task<> storeCrashReports(std::weak_ptr<app::Telemetry> telemetry, state::AppSettings& settings, bool on) {
  // There is no co_await, so this is an ordinary function: the store is requested first, the
  // service is closed within the same call without waiting for it, and the caller awaits the store
  // alone. If the service is already gone, only the setting changes.
  auto stored = settings.setCrashReports(on);
  if (!on)
    if (auto held = telemetry.lock()) held->close();
  return stored;
}

}  // namespace

settings::SettingPageDef feedbackPage(const settings::SettingsFacts&) {
  // The send operation is looked up when the panel is built, from the context the panel is given.
  settings::Row form = settings::PanelRow{
      .info = {.key = "feedback.form",
               .title = "Send feedback",
               .keywords = {"feedback", "contact", "support", "bug", "idea", "suggestion", "message", "email",
                            "report"}},
      .panel = [](view::Context& c) -> view::View { return FeedbackPanel{.send = sendFeedbackOf(c)}; }};
  return settings::SettingPageDef{
      .page = settings::SettingsPage::feedback,
      .title = "Feedback",
      .icon = fx::namedIcon("message-square"),
      .description = "Tell us what works, what doesn’t, or what Kestrune should do next. Every message is read.",
      .groups = {settings::SettingGroup{.id = "feedback", .rows = {form}}}};
}

settings::PageMaker aboutPage(std::weak_ptr<app::Telemetry> telemetry) {
  // The weak pointer is copied into the maker and from there into the switch's setter, so both can
  // outlive this call.
  return [telemetry](const settings::SettingsFacts&) {
    settings::Row card =
        settings::PanelRow{.info = {.key = "about.app",
                                    .title = "Version",
                                    .keywords = {"version", "build", "source", "library", "libraries"}},
                           .panel = [](view::Context&) -> view::View { return AboutCard{}; }};
    // Stays empty in a release build, and the switch then shows no notice.
    std::vector<settings::SettingNotice> notices;
    if (kDebugBuild) notices.push_back(settings::SettingNotice{.text = "Off in debug builds"});
    settings::Row reports = settings::SwitchRow{
        .info = {.key = "telemetry.crashReports",
                 .title = "Send crash reports",
                 .description = "Anonymous: no account names, addresses, folder paths or tokens. Turning it on "
                                "applies at the next launch.",
                 .keywords = {"sentry", "telemetry", "diagnostics", "errors", "privacy"},
                 .notices = notices},
        .get = [](const state::AppSettings& s) { return s.crashReports(); },
        .set = [telemetry](state::AppSettings& s, bool on) { return storeCrashReports(telemetry, s, on); },
        .defaultValue = true};
    return settings::SettingPageDef{
        .page = settings::SettingsPage::about,
        .title = "About",
        .icon = fx::namedIcon("info"),
        .description = "Which Kestrune this is, and what it sends on its own.",
        .groups = {settings::SettingGroup{.id = "build", .rows = {card}},
                   settings::SettingGroup{.id = "reports", .title = "Crash reports", .rows = {reports}}},
        .header = false,
        .backdrop = [](view::Context&) -> view::View { return AboutBackdrop{}; }};
  };
}

}  // namespace settings_pages
