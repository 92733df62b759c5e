// A private PulseAudio server with one null sink, and a recorder of what is played into it, so that tests can
// judge real-time playback by its sound without a sound card. The server lives in the test's own runtime folder
// and is stopped with its fixture.
#pragma once

#include <filesystem>
#include <string>

#include <glib.h>

namespace support {

class PulseServer {
 public:
  /// Starts the server and waits until it answers; sets PULSE_SERVER for this process. Throws on failure.
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  /// The address clients use ("unix:/…/native").
  const std::string& address() const { return address_; }
  /// The null sink everything plays into (44.1 kHz stereo).
  static constexpr const char* kSink = "kestrune_test";
  /// Adds another null sink of that name (44.1 kHz stereo), for a second player of the test's own. Throws on
  /// failure.
  void addSink(const std::string& name) const;

  /// Holds the server still, as a sound server that no longer answers, until it is dropped.
  class Frozen {
   public:
    explicit Frozen(GPid pid);
    ~Frozen();
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

   private:
    GPid pid_;
  };
  [[nodiscard]] Frozen freeze() const { return Frozen(pid_); }

 private:
  std::filesystem::path folder_;
  std::string address_;
  GPid pid_ = 0;
};

/// Records a sink's monitor (the server's own sink unless another is named) as 16-bit stereo PCM at `rate` into a
/// file while alive.
class PulseRecorder {
 public:
  PulseRecorder(const PulseServer& server, std::filesystem::path file, const std::string& sink = PulseServer::kSink,
                int rate = 44100);
  ~PulseRecorder();
  PulseRecorder(const PulseRecorder&) = delete;
  PulseRecorder& operator=(const PulseRecorder&) = delete;

  /// Stops recording and flushes the file.
  void stop();

 private:
  GPid pid_ = 0;
};

}  // namespace support
