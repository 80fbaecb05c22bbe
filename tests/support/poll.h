// Waiting for a condition that another thread or process brings about: checks it every
// 10 ms and returns as soon as it holds.
#pragma once

#include <functional>

namespace testsupport {

// True once |done| holds; false when |timeout_ms| passed first.
bool PollUntil(const std::function<bool()>& done, int timeout_ms);

}  // namespace testsupport
