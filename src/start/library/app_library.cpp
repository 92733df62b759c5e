// The application library's entry point, called by the launcher through the embedding.
#include "start/entry.hpp"
#include "view/embed/embedding.hpp"

extern "C" __attribute__((visibility("default"))) int kestrune_app_main(const KestruneEmbedding* embedding) {
  // The ABI number is checked before the other fields are read, as their layout depends on it; a
  // null or mismatched embedding returns 1 and launches nothing.
  if (!embedding || embedding->abi != view::embed::kEmbeddingAbi) return 1;
  start::Embedded host{.view = embedding->view,
                       .bundleFolder = embedding->bundleFolder ? embedding->bundleFolder : "",
                       .presetview = embedding->presetview};
  std::vector<std::string> arguments;
  // The list ends at a null pointer; a null list gives no arguments.
  for (const char* const* arg = embedding->arguments; arg && *arg; ++arg) arguments.emplace_back(*arg);
  start::launch(std::move(host), std::move(arguments));
  return 0;
}
