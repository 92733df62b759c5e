// A self-signed certificate for 127.0.0.1 with its key, made once per test program, for stand-in HTTPS servers.
#pragma once

#include <string>

namespace support {

/// The certificate followed by its private key, in PEM form.
const std::string& selfSignedPem();

}  // namespace support
