/*
 * Builds and destroys the context where `Window`, which the header only forward-declares, is
 * complete, as its `unique_ptr` needs.
 */
#include "start/start_context.hpp"

#include "view/platform/window.hpp"

namespace start {

StartContext::StartContext(Embedded host, std::vector<std::string> arguments)
    : host(std::move(host)), arguments(std::move(arguments)) {}

StartContext::~StartContext() = default;

}  // namespace start
