// Must not compile: the string may be gone by the time the coroutine reads it.
#include <string>

#include "base/task.hpp"

base::Task<std::size_t> length(const std::string& text) { co_return text.size(); }
