/*
 * Watches the artists pass service and raises a toast for each pass that newly starts. One state
 * wraps the content, follows the service and on each notification compares the running (tag, reads
 * files) pairs with those of its previous check; a new pair becomes a toast on the nearest host.
 * Each toast then listens to the same pass object by itself, redraws with the live count and
 * closes once its own pair is no longer running.
 */
#include "ui/play/pass_toasts.hpp"

#include <set>
#include <utility>

#include "app/app_state.hpp"
#include "core/artists_pass.hpp"
#include "core/combined_backend.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"
#include "view/toasts.hpp"

namespace ui::play {

using view::View;

namespace {

class PassToastsState final : public view::State<PassToasts> {
 protected:
  void init() override { follow(); }
  void dependenciesChanged() override { follow(); }
  View build(view::Context&) override { return view().child; }

 private:
  // Runs on init and again whenever a dependency changes, so it returns early for the same service
  // and keeps its subscription. The check at the end catches passes that were already running
  // before the subscription existed.
  void follow() {
    auto pass = context().service<core::ArtistsPass>();
    if (pass == pass_) return;
    pass_ = pass;
    listening_ = pass_ ? pass_->listen([this] { check(); }) : base::Subscription();
    check();
  }

  void check() {
    if (!pass_ || !mounted()) return;
    std::set<std::pair<std::string, bool>> now;
    for (const auto& tag : pass_->tags()) now.emplace(tag, pass_->readsFiles(tag));
    std::vector<std::pair<std::string, bool>> fresh;
    for (const auto& running : now)
      if (!running_.contains(running)) fresh.push_back(running);
    // Stored before the host lookup, so a pass is announced at most once per run. A pair that
    // ended has dropped out of the set and counts as fresh when it starts again; a tag that turns
    // from listing to reading files is a new pair too.
    running_ = std::move(now);
    if (fresh.empty()) return;
    auto appState = context().service<app::AppState>();
    const auto library = appState ? appState->library() : nullptr;
    const auto host = fx::toastHostOf(context()).lock();
    if (!host) return;
    // In the order the passes started.
    for (const auto& tag : pass_->tags()) {
      for (const auto& [freshTag, files] : fresh) {
        if (freshTag != tag) continue;
        const std::string name = library ? library->nameOf(tag) : "your server";
        host->show(PassToast{.pass = pass_, .tag = tag, .files = files, .name = name}, kPassToastTime);
      }
    }
  }

  std::shared_ptr<core::ArtistsPass> pass_;
  base::Subscription listening_;
  std::set<std::pair<std::string, bool>> running_;
};

class PassToastState final : public view::State<PassToast> {
 protected:
  void init() override {
    if (view().pass) listening_ = view().pass->listen([this] { setState(); });
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto& pass = view().pass;
    const auto progress = pass ? pass->of(view().tag) : std::nullopt;
    if (progress && pass->readsFiles(view().tag) == view().files) {
      // Kept so that the closing frame still shows the latest count after the pass has stopped
      // reporting one.
      last_ = std::pair(progress->done, progress->total);
    } else if (!closing_) {
      // The pass ended or turned to the other kind: the toast goes once this frame is drawn.
      closing_ = true;
      auto toast = view::toastOf(c);
      // The callback holds the toast handle and not the state, and `closing_` lets only one be
      // queued however often the toast rebuilds.
      c.afterFrame([toast] {
        if (toast) toast->close();
      });
    }
    return view::Row{
        .children = {fx::FxSpinner{.size = 12}, view::Gap{12},
                     view::Expanded{.child = view::Text{passText(view().name, view().files, last_),
                                                        fx.row.withSize(13).withWeight(500), view::kSingleLine}}},
        .cross = view::CrossAxis::center};
  }

 private:
  base::Subscription listening_;
  std::optional<std::pair<int, int>> last_;
  bool closing_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> PassToasts::createState() const { return std::make_shared<PassToastsState>(); }
std::shared_ptr<view::StateBase> PassToast::createState() const { return std::make_shared<PassToastState>(); }

std::string passText(const std::string& name, bool files, std::optional<std::pair<int, int>> progress) {
  std::string count;
  // With 12 of 340 the text ends in " · 12 of 340 songs", or " · 12 of 340" when reading files; a
  // total of 0 leaves the count out.
  if (progress && progress->second >= 1)
    count = " · " + fx::groupedNumber(progress->first) + " of " + fx::groupedNumber(progress->second) +
            (files ? "" : " songs");
  return files ? "Reading tags from " + name + "’s files" + count : "Finding every artist on " + name + count;
}

}  // namespace ui::play
