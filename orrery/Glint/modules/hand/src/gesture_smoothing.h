// Turns one frame's gesture-network probabilities into a hand's gesture. Each HandTracker
// keeps one GestureSmoothing: a slow average that decides the reported gesture (with
// hysteresis, so a held gesture survives weaker frames) and a fast average whose winners
// form the gesture history that gesture events read. Worker thread only; no locks.
#ifndef ORRERY_GLINT_MODULES_HAND_SRC_GESTURE_SMOOTHING_H_
#define ORRERY_GLINT_MODULES_HAND_SRC_GESTURE_SMOOTHING_H_

#include <set>
#include <vector>

namespace glint {
namespace hand {

// "unknown": no confident gesture, and where disabled classes are counted.
constexpr int kGestureUnknown = 19;
constexpr int kGestureHandOpen = 5;
constexpr int kGestureNamaste = 9;
constexpr int kGestureFist = 11;
constexpr int kGestureSlide = 31;
// Class ids the gesture network may output (0 to 44).
constexpr int kGestureClassCount = 45;
// Classes reported as themselves; 34 to 44 are folded into "unknown".
std::set<int> DefaultEnabledGestures();

// Longest gesture history kept per hand.
constexpr int kGestureHistoryLength = 10;

class GestureSmoothing {
 public:
  // Back to the state of a new tracker: no averages, no previous gesture.
  void Reset();
  // Keeps the lists' lengths but sets every probability to 0 (a lost hand).
  void ZeroProbabilities();

  // One frame: prob holds the network's n values. Fewer than 20 values give "unknown" and
  // change nothing. Probabilities of
  // classes outside `enabled` are added to "unknown". The slow list is blended with weight
  // `smoothing` on its past, the fast list with weight 1 - smoothing. Appends the fast
  // winner to `history` and returns the slow winner, or "unknown" when its value is below
  // 0.8 (0.3 when it repeats the previous frame's gesture).
  int Update(const float* prob,
             int n,
             const std::set<int>& enabled,
             float smoothing,
             std::vector<int>* history);

  int previous_gesture() const { return previous_gesture_; }
  const std::vector<float>& slow() const { return slow_; }
  const std::vector<float>& fast() const { return fast_; }

 private:
  std::vector<float> slow_;
  std::vector<float> fast_;
  int previous_gesture_ = -1;
};

// Drops the oldest entries while more than kGestureHistoryLength remain.
void TrimGestureHistory(std::vector<int>* history);

}  // namespace hand
}  // namespace glint

#endif  // ORRERY_GLINT_MODULES_HAND_SRC_GESTURE_SMOOTHING_H_
