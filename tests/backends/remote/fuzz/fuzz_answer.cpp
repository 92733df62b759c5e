// Feeds arbitrary bytes, under every character set, to the reading that all servers' answers share: the body's
// text, its JSON (also as large answers are read, with damaged UTF-8 mended) and the loose readers of its members.
#include "backends/remote/fuzz/answer_input.hpp"
#include "backends/remote/lines.hpp"
#include "backends/remote/loose.hpp"
#include "core/json_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = fuzzing::answerOf(data, size, "http://192.168.1.9:4533/rest/ping");
  const auto text = backends::remote::bodyText(answer);
  backends::remote::linesOf(text);
  backends::remote::parseIsoTime(text);
  fuzzing::tolerating([&] { core::json_answer::detail::parseBody(answer.body); });
  fuzzing::tolerating([&] {
    const auto json = backends::remote::parsedBody(answer);
    for (const auto& item : backends::remote::objects(json)) {
      for (const auto& member : item.items()) {
        const auto& value = member.value();
        backends::remote::number(value);
        backends::remote::wholeNumber(value);
        backends::remote::nonBlankText(value);
        backends::remote::idText(value);
        backends::remote::isoTimeMs(value);
        backends::remote::textForm(value);
        backends::remote::firstObject(value);
      }
    }
  });
  return 0;
}
