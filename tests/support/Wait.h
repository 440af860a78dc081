// Polls a condition until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace HalynTest {

// True once condition holds; false when ms milliseconds pass first.
inline bool WaitUntil(const std::function<bool()> &condition, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace HalynTest
