/*
 * Runs the three lyrics flows as coroutines on a FlowPlace passed by value. The file and paste
 * flows meet in add(), which gives the text to the service together with a callback that asks
 * before a file is replaced, and turns the result into a message. A view can unmount during an
 * await, so the flows ask place.context() again before they open something on it. say() needs just
 * the message host, so a result can still be reported after the view has gone.
 */
#include "ui/lyrics/add_lyrics.hpp"

#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/worker.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/lyrics.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/lyrics/lyrics_alert.hpp"
#include "ui/lyrics/paste_lyrics_dialog.hpp"
#include "view/host.hpp"
#include "view/stage.hpp"
#include "view/toasts.hpp"

namespace ui::lyrics {

namespace fs = std::filesystem;
using core::lyrics::AddedTo;
using core::lyrics::LyricsService;
using core::lyrics::UserLyricsFrom;
using core::lyrics::UserLyricsStoreException;

namespace {

std::string fileNameOf(const std::string& path) { return fs::path(path).filename().string(); }

std::vector<std::string> fileNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(fileNameOf(path));
  return names;
}

/// What reading a picked file gave: its text, or the problem to show.
struct FileRead {
  std::optional<std::string> text;
  std::string problem;
};

/// Reads and checks a picked file; runs on a worker.
FileRead readLyricsFile(const std::string& path) {
  const std::string name = fileNameOf(path);
  try {
    // Tested before the read so that a huge file is not loaded; a file of exactly 1,048,576 bytes
    // still passes. A missing file makes file_size throw, which ends in the handler below.
    if (fs::file_size(path) > kLyricsFileLimit) return {std::nullopt, name + " is too big to be lyrics."};
    auto text = kz::decodeLyricsBytes(base::readFile(path));
    // The parse is just a test and its result is dropped: the decoded text itself goes back, since
    // the service takes text.
    if (!kz::parseLyrics(text, kz::LyricsSource::user))
      return {std::nullopt,
              name + " has no lyrics Kestrune can read. Pick a .lrc file, or a text file with the words in it."};
    return {std::move(text), {}};
  } catch (const std::exception&) {
    return {std::nullopt, "Couldn't read " + name + "."};
  }
}

// Answers false when the view has gone, so with nobody to ask the existing file is not approved
// for replacement.
base::Task<bool> confirmReplace(FlowPlace place, std::string name, std::vector<std::string> readers) {
  auto* context = place.context();
  if (!context) co_return false;
  std::string text = name + " is already next to this track. Saving the lyrics you added writes over it.";
  if (!readers.empty())
    text += " " + name + " is also the lyrics of " + core::ids::andList(fileNames(readers)) +
            ", which will show these too.";
  co_return co_await askLyricsAlert(
      *context, {.title = "Replace " + name + "?",
                 .text = text,
                 .buttons = {{.label = "Cancel"},
                             {.label = "Replace", .answer = true, .primary = true, .key = "lyrics.replace"}}});
}

/// Adds the text; the message to show, or none when the user kept the existing file.
base::Task<std::optional<std::string>> add(FlowPlace place, std::shared_ptr<LyricsService> service, kz::Track track,
                                           std::string text, UserLyricsFrom from) {
  // The callback holds its own copy of place, whose pointers are weak, so an open question does
  // not keep the view alive.
  auto added = co_await service->addLyrics(std::move(track), std::move(text), from,
                                           [place](std::string name, std::vector<std::string> readers) {
                                             return confirmReplace(place, std::move(name), std::move(readers));
                                           });
  // An empty result means the user declined the replacement, which needs no message.
  if (!added) co_return std::nullopt;
  co_return addedMessage(*added);
}

/// Keeps the message of an add and answers whether there was one.
base::Task<bool> keepMessage(base::Task<std::optional<std::string>> adding,
                             std::shared_ptr<std::optional<std::string>> kept) {
  auto message = co_await std::move(adding);
  *kept = message;
  co_return message.has_value();
}

base::Task<> refuse(FlowPlace place, std::string problem) {
  auto* context = place.context();
  if (!context) co_return;
  co_await askLyricsAlert(*context, {.title = "No lyrics added",
                                     .text = std::move(problem),
                                     .textKey = "lyrics.refused",
                                     .buttons = {{.label = "OK", .answer = true, .primary = true}}});
}

}  // namespace

FlowPlace FlowPlace::of(const std::shared_ptr<view::StateBase>& view) {
  FlowPlace place{.from = view};
  // The host is looked up now because the context is out of reach once the view unmounts. A null
  // or unmounted view leaves messages empty, and say() then does nothing.
  if (view && view->mounted()) place.messages = fx::toastHostOf(view->context());
  return place;
}

// The pointer outlives the lock taken here, so it holds only until the next co_await; after one,
// ask again.
view::Context* FlowPlace::context() const {
  auto view = from.lock();
  return view && view->mounted() ? &view->context() : nullptr;
}

void FlowPlace::say(const std::string& text) const {
  auto host = messages.lock();
  if (!host || !host->mounted()) return;
  if (auto shown = host->current()) shown->dismiss();
  fx::showToast(host, text);
}

std::string addedMessage(const core::lyrics::AddedLyrics& added) {
  switch (added.to) {
    case AddedTo::folder: {
      std::string text = "Lyrics saved as " + added.name.value_or(".lrc") + " next to the track";
      if (!added.readers.empty()) text += ". " + core::ids::andList(fileNames(added.readers)) + " reads it too";
      return text;
    }
    case AddedTo::device:
      return "Lyrics saved on this device";
    case AddedTo::unwritable:
      return "Couldn't save next to the track, so the lyrics are saved on this device";
    case AddedTo::outranked:
      return "Lyrics saved on this device, since the synced lyrics in the track's file would show over a plain .lrc "
             "file";
    case AddedTo::tagsUnreadable:
      return "Lyrics saved on this device, since the track's file couldn't be read to see if it has synced lyrics "
             "that would show over a plain .lrc file";
  }
  return "Lyrics saved on this device";
}

// The first match wins: a file kept for other tracks is reported before one that could not be
// checked, and either one hides whether removed is set.
std::string removedMessage(const core::lyrics::RemovedLyrics& removed) {
  if (removed.keptName)
    return *removed.keptName + " stays, because " + core::ids::andList(removed.keptFor) + " " +
           (removed.keptFor.size() == 1 ? "uses" : "use") + " it too";
  if (removed.uncheckedName)
    return *removed.uncheckedName +
           " was left in place, since the folder couldn't be checked for other tracks that use it";
  if (removed.removed) return "Lyrics removed";
  return "Nothing was removed. The .lrc file has been changed since it was added.";
}

// A track with a sidecar name gets the folder wording even when a server is given; the server
// matters only for lyrics kept on the device.
std::string lyricsPlace(const kz::Track& track, const std::optional<std::string>& server) {
  if (auto name = core::lyrics::UserLyrics::sidecarNameOf(track))
    return "Saved as " + *name +
           " next to the track. If that folder can't be written to, they are saved on this device "
           "instead.";
  if (!server) return "Saved on this device.";
  return "Saved on this device. " + *server + " won't see them.";
}

base::Task<> addLyricsFromFile(FlowPlace place, std::shared_ptr<LyricsService> service, kz::Track track) {
  auto* context = place.context();
  if (!context) co_return;
  auto chosen = co_await context->stage().host().chooseFiles(
      {.title = "Add lyrics", .patterns = {"*.lrc", "*.txt"}, .filterName = "Lyrics"});
  if (chosen.empty() || !place.context()) co_return;
  const auto& path = chosen.front();
  // Reading and parsing stay off the UI thread. The lambda copies path, which is a reference into
  // chosen, and uses neither the view nor the service.
  auto read = co_await base::runInWorker([path] { return readLyricsFile(path); });
  if (!place.context()) co_return;
  if (!read.text) {
    co_await refuse(place, read.problem);
    co_return;
  }
  try {
    auto message = co_await add(place, service, std::move(track), std::move(*read.text), UserLyricsFrom::file);
    if (message) place.say(*message);
  } catch (const UserLyricsStoreException& e) {
    // A handler may not co_await, so this reports through say(), a plain call, and not through the
    // alert.
    place.say(e.unreadable() ? "Couldn't save the lyrics. The ones kept on this device can't be read just now"
                             : "Couldn't save the lyrics on this device");
  }
}

base::Task<> pasteLyrics(FlowPlace place, std::shared_ptr<LyricsService> service, kz::Track track,
                         std::optional<std::string> server) {
  auto* context = place.context();
  if (!context) co_return;
  // The dialog answers with a bare bool, so the message travels in this shared box, which the save
  // and this flow both hold.
  auto kept = std::make_shared<std::optional<std::string>>();
  // Not a coroutine itself: it copies its captures into the parameters of add() and returns the
  // task, which therefore does not depend on the lambda staying alive. The track is copied, not
  // moved, so a second save has it too.
  SaveLyrics save = [place, service, track, kept](std::string text) -> base::Task<bool> {
    return keepMessage(add(place, service, track, std::move(text), UserLyricsFrom::pasted), kept);
  };
  const bool saved = co_await showPasteLyricsDialog(*context, save, lyricsPlace(track, server));
  if (saved && *kept) place.say(**kept);
}

// Needs no context, as it opens no dialog; a removal goes through even when the view has gone.
base::Task<> removeAddedLyrics(FlowPlace place, std::shared_ptr<LyricsService> service, kz::Track track) {
  try {
    auto removed = co_await service->removeAdded(std::move(track));
    place.say(removedMessage(removed));
  } catch (const UserLyricsStoreException& e) {
    place.say(e.unreadable() ? "Couldn't take the lyrics off. The ones kept on this device can't be read just now"
                             : "Couldn't take the lyrics off this device");
  } catch (const std::system_error&) {
    place.say("Couldn't delete the .lrc file next to the track");
  }
}

}  // namespace ui::lyrics
