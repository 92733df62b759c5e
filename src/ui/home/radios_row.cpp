/*
 * Draws the saved radios as a row of fixed-width cards and turns clicks into playback. The build
 * reads the player through a selector, so the row follows two facts about it: the id of the live
 * radio and whether that radio is playing. A tap goes to the click tracker, which holds the
 * selected id and decides when a radio starts.
 */
#include "ui/home/radios_row.hpp"

#include "playback/player_service.hpp"
#include "ui/home/home_parts.hpp"
#include "ui/radios/radios_screen.hpp"
#include "view/box.hpp"

namespace ui::home {

using view::View;

namespace {

class RadiosRowState final : public view::State<RadiosRow> {
 protected:
  View build(view::Context& context) override {
    auto player = context.service<playback::PlayerService>();
    const auto radios = view().radios;
    // Only the live radio and the playing state rebuild the row.
    const auto live = player ? context.selectService<playback::PlayerService>([radios](playback::PlayerService& p) {
      // The first live radio wins, so one card at most is marked live. With no match the id stays
      // empty, which equals no radio's id.
      std::optional<std::string> id;
      for (const auto& radio : radios)
        if (radios::RadioActions::live(p, radio)) {
          id = radio.id;
          break;
        }
      return std::pair{id, !p.playsBook() && p.playing()};
    })
                             : std::pair<std::optional<std::string>, bool>{};
    std::vector<View> cards;
    cards.reserve(radios.size());
    for (const auto& radio : radios)
      cards.push_back(View(view::Box{.width = kCardWidth,
                                     .child = radios::RadioCard{.radio = radio,
                                                                .selected = clicks_.id() == radio.id,
                                                                .live = live.first == radio.id,
                                                                .playing = live.second,
                                                                .onTap = [this, radio] { click(radio); }}})
                          .keyed(radio.id));
    return titledRow(RowHeader{.title = "Radios"}, CardRow{.cards = std::move(cards)});
  }

 private:
  void click(const state::SavedRadio& radio) {
    // The tracker changes inside setState so the selection is redrawn; playback starts after it,
    // and only if the row is still mounted.
    bool start = false;
    setState([&] { start = clicks_.click(context(), radio.id); });
    if (start && mounted()) radios::RadioActions::play(context(), radio);
  }

  radios::RadioClicks clicks_;
};

}  // namespace

std::shared_ptr<view::StateBase> RadiosRow::createState() const { return std::make_shared<RadiosRowState>(); }

}  // namespace ui::home
