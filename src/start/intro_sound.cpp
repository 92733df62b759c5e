/*
 * Plays the intro's sound through a player that the bridge creates when play() runs. start()
 * awaits the creation, the load and the play in turn, while a listener on the player's state turns
 * its completion into the ended_ signal.
 */
#include "start/intro_sound.hpp"

#include "base/log.hpp"
#include "base/object.hpp"

namespace start {

namespace {

constexpr const char* kPlayerId = "intro";

class PlayerIntroSound final : public IntroSound, public base::Object {
 public:
  PlayerIntroSound(std::shared_ptr<player::PlayerBridge> bridge, std::string file)
      : bridge_(std::move(bridge)), file_(std::move(file)) {}

  ~PlayerIntroSound() override {
    // The player exists only once createPlayer has returned, so an object that never got that far
    // has nothing to dispose of.
    if (player_) base::spawn(bridge_->disposePlayer(kPlayerId));
  }

  base::Task<> play() override { return start(); }
  bool playing() const override { return player_ && player_->playing(); }
  base::Duration position() const override {
    // Until the player is there the position is zero and playing() is false.
    return player_ ? std::chrono::duration_cast<base::Duration>(player_->position()) : base::Duration(0);
  }
  base::Subscription onEnd(std::function<void()> fn) override { return ended_.listen(std::move(fn)); }

 private:
  base::Task<> start() {
    player_ = co_await bridge_->createPlayer(kPlayerId);
    changes_ = player_->stateChanged().listen([this] {
      // The state can change again while still completed; told_ keeps the end from being signalled
      // twice.
      if (!told_ && player_->processingState() == player::ProcessingState::completed) {
        told_ = true;
        ended_.emit();
      }
    });
    const auto length = co_await player_->load({player::Source{.uri = file_}}, std::nullopt, std::nullopt);
    // The throw reaches whoever awaits play(); player_ stays set, so the destructor still disposes
    // of it.
    if (!length) throw std::runtime_error("the intro's sound could not be opened");
    co_await player_->play();
  }

  std::shared_ptr<player::PlayerBridge> bridge_;
  std::string file_;
  std::shared_ptr<player::AudioPlayer> player_;
  base::Subscription changes_;
  base::Signal<> ended_;
  bool told_ = false;
};

}  // namespace

std::shared_ptr<IntroSound> playerIntroSound(std::shared_ptr<player::PlayerBridge> bridge, std::string file) {
  return base::make<PlayerIntroSound>(std::move(bridge), std::move(file));
}

}  // namespace start
