// The name the user gave a saved server, which the server's source shows in place of the server's own.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace backends::remote {

/// A part of a server's source that the user can name. UI thread only, like the source.
class UserLabel {
 public:
  /// None shows the server's own name again.
  void setLabel(std::optional<std::string> label) { label_ = std::move(label); }
  const std::optional<std::string>& label() const { return label_; }

 protected:
  ~UserLabel() = default;

 private:
  std::optional<std::string> label_;
};

}  // namespace backends::remote
