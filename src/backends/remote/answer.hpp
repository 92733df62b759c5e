// Turning a server's HTTP answer into JSON: the body read in the charset the answer names, decoded through the
// combined library's answer decoder (large bodies off the UI thread), and a body that is not JSON failing with a
// plain sentence instead of the parser's report.
#pragma once

#include <cstddef>
#include <string>

#include "base/json_fwd.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"
#include "core/json_answer.hpp"
#include "net/http_client.hpp"

namespace backends::remote {

/// "The server at music.example.org:4533", to begin a sentence; never a path, query or key.
std::string serverName(const std::string& url);

/// The body as text in the charset of its Content-Type (UTF-8 when it names none or one that is unknown), with
/// malformed sequences replaced. Any thread.
std::string bodyText(const net::Response& response);

/// The JSON value of the body, parsed at once; fails with FormatError "<server> sent an answer that isn't JSON."
/// Any thread: for answers that come many at a time, each small, and are parsed in a worker.
base::Json parsedBody(const net::Response& response);

/// The JSON value of the body; fails with FormatError "<server> sent an answer that isn't JSON." UI thread.
base::Task<base::Json> decodeJson(net::Response response, std::size_t minBytes, core::AnswerGate gate = {});

}  // namespace backends::remote
