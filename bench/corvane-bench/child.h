// Each bench scenario runs in a child process of its own, so that its peak memory is its own
// and one that fails cannot take the next ones with it.
#pragma once

#include <functional>
#include <string>

namespace corvane::bench {

// Runs fn in a child process, whose output lines pass through. A fatal error or exception
// thrown by fn is told on standard error behind "label: ". False when the child failed.
bool in_child(const std::string& label, const std::function<void()>& fn);

}  // namespace corvane::bench
