// Scripted test steps run one at a time, each from a timer tick of the test's window, so that
// every step sees the input of the steps before it.
#pragma once

#include <deque>
#include <functional>

namespace uitest {

// Runs and removes the first step; false when none was left.
inline bool RunNextStep(std::deque<std::function<void()>>& steps)
{
    if (steps.empty()) return false;
    auto step = std::move(steps.front());
    steps.pop_front();
    step();
    return true;
}

} // namespace uitest
