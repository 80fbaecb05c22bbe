/*
 * Blends each frame's class probabilities into a slow and a fast running average and picks a
 * winner from each. Update folds disabled classes into "unknown", blends with the lists kept from
 * the last call, appends the fast winner to the caller's history and returns the slow winner if it
 * passes a threshold that depends on the previous result.
 */
#include "orrery/Glint/modules/hand/src/gesture_smoothing.h"

#include <algorithm>

namespace glint {
namespace hand {
namespace {

// Index of the largest value, the first one on ties.
int ArgMax(const std::vector<float>& values, float* best_value) {
  int best = 0;
  // Starting below zero lets a list of zeros yield index 0; an empty list also gives 0, with a
  // best value of -1.
  float best_seen = -1.0f;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] > best_seen) {
      best_seen = values[i];
      best = static_cast<int>(i);
    }
  }
  *best_value = best_seen;
  return best;
}

}  // namespace

std::set<int> DefaultEnabledGestures() {
  std::set<int> enabled;
  for (int i = 0; i <= 33; ++i)
    enabled.insert(i);
  return enabled;
}

void GestureSmoothing::Reset() {
  slow_.clear();
  fast_.clear();
  previous_gesture_ = -1;
}

void GestureSmoothing::ZeroProbabilities() {
  // Because the lengths stay, the next Update blends with zeros, whereas after Reset it takes the
  // new values unblended.
  std::fill(slow_.begin(), slow_.end(), 0.0f);
  std::fill(fast_.begin(), fast_.end(), 0.0f);
}

int GestureSmoothing::Update(const float* prob,
                             int n,
                             const std::set<int>& enabled,
                             float smoothing,
                             std::vector<int>* history) {
  // A network without an "unknown" output has nowhere to fold disabled classes into.
  if (n <= kGestureUnknown)
    return kGestureUnknown;
  std::vector<float> slow(n, 0.0f);
  std::vector<float> fast(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    if (enabled.count(i)) {
      slow[i] = prob[i];
      fast[i] = prob[i];
    } else {
      slow[kGestureUnknown] += prob[i];
      fast[kGestureUnknown] += prob[i];
    }
  }
  // A list of another length (a network with a different class count) is not blended.
  if (slow_.size() == slow.size()) {
    for (int k = 0; k < n; ++k)
      slow[k] = slow_[k] * smoothing + slow[k] * (1 - smoothing);
  }
  if (fast_.size() == fast.size()) {
    for (int k = 0; k < n; ++k)
      fast[k] = fast_[k] * (1 - smoothing) + fast[k] * smoothing;
  }
  slow_ = std::move(slow);
  fast_ = std::move(fast);

  float slow_best = 0;
  int gesture = ArgMax(slow_, &slow_best);
  float fast_best = 0;
  history->push_back(ArgMax(fast_, &fast_best));

  // With smoothing 0.7, a gesture rising from 0 at a steady probability of 1 has slow values 0.3,
  // 0.51, 0.657, 0.76 and 0.832, so it is reported on the fifth frame; afterwards it holds until
  // it drops below 0.3 or another class wins.
  const float threshold = gesture == previous_gesture_ ? 0.3f : 0.8f;
  if (slow_best < threshold)
    gesture = kGestureUnknown;
  previous_gesture_ = gesture;
  return gesture;
}

void TrimGestureHistory(std::vector<int>* history) {
  if (history->size() > static_cast<size_t>(kGestureHistoryLength))
    history->erase(history->begin(), history->end() - kGestureHistoryLength);
}

}  // namespace hand
}  // namespace glint
