// The sentence the owner's screens show for a failed call to a KZ Server: the server's own refusal, else that it
// could not be reached (an unreadable answer included).
#pragma once

#include <exception>
#include <string>

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

std::string kzFailureText(const backends::kzserver::KzServerBackend& server, const std::exception_ptr& failure);

}  // namespace ui::kzserver
