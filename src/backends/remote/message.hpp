// The text of a failure as the user may see it: a plain sentence, never a runtime's prefix, never a secret.
#pragma once

#include <exception>
#include <string>

namespace backends::remote {

/// The message of a `base::UserError` (HTTP failures, format failures, a source's own errors) with secrets
/// redacted; for any other failure, which carries a programmer's text, "<fallback>".
std::string userMessage(const std::exception_ptr& error, const std::string& fallback = "Something went wrong.");

}  // namespace backends::remote
