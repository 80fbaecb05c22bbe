/*
 * Keeps two point tracks steady over time and derives a line angle and extension points from a
 * pair of hands. Update assigns the incoming points to tracks by their last known positions, then
 * Push stores each in its track's buffer, fills gaps and returns a local mean from some entries
 * back. A point of (0, 0) stands for a missing one throughout. HoldGesture bridges short runs of
 * unknown gestures with state of its own, and the remaining functions are pure geometry.
 */
#include "orrery/Glint/modules/hand/src/point_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orrery/Glint/modules/hand/src/gesture_smoothing.h"

namespace glint {
namespace hand {
namespace {

constexpr float kPi = 3.1415926f;
// Entries this far apart (in x or y) from the read-out entry are left out of its mean.
constexpr float kMeanWindow = 20.0f;

// Both coordinates have to be above zero, so a point lying exactly on the frame's top or left edge
// counts as missing.
bool Usable(const PointF& p) {
  return p.x > 0 && p.y > 0;
}

bool Negative(const PointF& p) {
  return p.x < 0 || p.y < 0;
}

float SquaredDistance(const PointF& a, const PointF& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

}  // namespace

PointTrack::PointTrack() {
  Reset();
}

void PointTrack::Reset() {
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < kPointTrackLength; ++i) {
      buffer_[t][i] = PointF();
      valid_[t][i] = 0;
    }
    buffer_misses_[t] = 0;
    track_misses_[t] = 0;
    last_[t] = PointF();
    has_last_[t] = false;
  }
  held_gesture_ = kGestureUnknown;
  delay_ = 5;
}

PointPair PointTrack::Update(const PointPair& input, int delay) {
  delay_ = delay;
  for (int t = 0; t < 2; ++t) {
    // A track unseen for kPointTrackForget updates loses its last position, so an old place no
    // longer decides which point it gets.
    if (track_misses_[t] >= kPointTrackForget) {
      has_last_[t] = false;
      track_misses_[t] = 0;
    }
  }
  // A negative coordinate in either point drops the whole update: nothing is pushed and no miss is
  // counted.
  if (Negative(input.a) || Negative(input.b))
    return PointPair();
  const PointF a = Usable(input.a) ? input.a : PointF();
  const PointF b = Usable(input.b) ? input.b : PointF();
  const bool a_ok = Usable(a);
  const bool b_ok = Usable(b);
  PointF out0, out1;
  auto set_both = [this](const PointF& p0, const PointF& p1) {
    last_[0] = p0;
    last_[1] = p1;
    has_last_[0] = has_last_[1] = true;
    track_misses_[0] = track_misses_[1] = 0;
  };
  // One point on track `t`; the other track misses.
  auto set_one = [this](int t, const PointF& p) {
    last_[t] = p;
    has_last_[t] = true;
    track_misses_[t] = 0;
    ++track_misses_[1 - t];
  };
  // The smallest of the four distances settles both assignments. With last positions (100, 100)
  // and (300, 100), a = (290, 100) and b = (120, 100), a to track 1 is smallest at 100, so track 0
  // takes b.
  if (a_ok && b_ok && has_last_[0] && has_last_[1]) {
    const float a0 = SquaredDistance(a, last_[0]);
    const float a1 = SquaredDistance(a, last_[1]);
    const float b0 = SquaredDistance(b, last_[0]);
    const float b1 = SquaredDistance(b, last_[1]);
    const float smallest = std::min(std::min(a0, a1), std::min(b0, b1));
    if (smallest == a0) {
      out0 = a;
      out1 = b;
    } else if (smallest == a1 || smallest == b0) {
      out0 = b;
      out1 = a;
    } else {
      out0 = a;
      out1 = b;
    }
    set_both(out0, out1);
  } else if (a_ok && b_ok && has_last_[0]) {
    // Only track 0 has a past position, so it takes the nearer point and the other point starts
    // track 1.
    const bool a_nearer = SquaredDistance(a, last_[0]) < SquaredDistance(b, last_[0]);
    out0 = a_nearer ? a : b;
    out1 = a_nearer ? b : a;
    set_both(out0, out1);
  } else if (a_ok && b_ok && has_last_[1]) {
    const bool a_nearer = SquaredDistance(a, last_[1]) < SquaredDistance(b, last_[1]);
    out1 = a_nearer ? a : b;
    out0 = a_nearer ? b : a;
    set_both(out0, out1);
  } else if (a_ok && b_ok) {
    // With no history on either track, the input order decides.
    out0 = a;
    out1 = b;
    set_both(out0, out1);
  } else if (a_ok || b_ok) {
    // A single point goes to track 1 when only track 1 knows where its hand was.
    const int t = has_last_[1] && !has_last_[0] ? 1 : 0;
    (t == 0 ? out0 : out1) = a_ok ? a : b;
    set_one(t, a_ok ? a : b);
  } else {
    ++track_misses_[0];
    ++track_misses_[1];
  }
  // Both tracks are pushed even when a point is missing, so their buffers keep counting the same
  // updates and the delay means the same for both.
  return {Push(0, out0, delay), Push(1, out1, delay)};
}

PointF PointTrack::Push(int t, const PointF& p, int delay) {
  PointF* buffer = buffer_[t];
  uint8_t* valid = valid_[t];
  if (p.x == 0 && p.y == 0) {
    // Only misses in a row count, since a real point sets the counter back to 0. At the limit the
    // buffer is emptied, and this miss then becomes its first entry.
    if (++buffer_misses_[t] >= kPointTrackForget) {
      for (int i = 0; i < kPointTrackLength; ++i) {
        buffer[i] = PointF();
        valid[i] = 0;
      }
      buffer_misses_[t] = 0;
    }
  } else {
    buffer_misses_[t] = 0;
  }
  // Entries fill up from slot 0 without holes. Once the last slot is taken, everything moves down
  // by one and the oldest entry falls out. The search for a free slot stops in time because the
  // last one is known to be free there.
  const int last = kPointTrackLength - 1;
  int index = 0;
  if (valid[last]) {
    std::memmove(buffer, buffer + 1, sizeof(PointF) * last);
    std::memmove(valid, valid + 1, last);
    buffer[last] = p;
    valid[last] = 1;
    index = last;
  } else {
    while (valid[index])
      ++index;
    buffer[index] = p;
    valid[index] = 1;
  }
  // Gap fill between the nearest usable neighbours on either side.
  for (int i = 0; i < last; ++i) {
    if (!valid[i])
      continue;
    int a = -1;
    for (int j = i - 1; j >= 1; --j) {
      if (valid[j] && Usable(buffer[j])) {
        a = j;
        break;
      }
    }
    int b = -1;
    for (int j = i + 1; j < last; ++j) {
      if (valid[j] && Usable(buffer[j])) {
        b = j;
        break;
      }
    }
    // Without usable entries on both sides the value stays as it is, so a miss at the newest end
    // remains (0, 0) until later points arrive.
    if (a < 0 || b < 0)
      continue;
    const float f = std::min(1.0f, static_cast<float>(i - a) / static_cast<float>(b - a));
    buffer[i] = {buffer[b].x * (1 - f) + buffer[a].x * f, buffer[b].y * (1 - f) + buffer[a].y * f};
  }
  // Reads delay entries behind the newest one, which gives the gap fill later points to work with.
  // With delay 5 the first five pushes into an empty buffer return (0, 0), and the sixth reads
  // slot 0.
  const int u = index - delay;
  if (u < 0 || u >= kPointTrackLength)
    return PointF();
  PointF sum;
  int count = 0;
  // Averages from two entries before u to one after it, so u = 4 uses slots 2 to 5. The last slot
  // is left out because the gap fill has not covered it.
  for (int j = std::max(0, u - 2); j <= u + 1 && j < last; ++j) {
    if (!valid[j] || std::fabs(buffer[j].x - buffer[u].x) >= kMeanWindow ||
        std::fabs(buffer[j].y - buffer[u].y) >= kMeanWindow) {
      continue;
    }
    sum.x += buffer[j].x;
    sum.y += buffer[j].y;
    ++count;
  }
  // With delay 0 and a full buffer, u is the last slot itself, so it can happen that no entry is
  // counted.
  if (count == 0)
    return PointF();
  return {sum.x / count, sum.y / count};
}

// Replaces unknown gestures by the last known one for a limited number of calls. A known gesture
// passes straight through and becomes the one held.
int PointTrack::HoldGesture(int gesture, int max_hold, int frames_without_hands, bool active) {
  if (!active) {
    held_gesture_ = kGestureUnknown;
    return kGestureUnknown;
  }
  // The first unknown after a known gesture starts a new gap, so the run counts from 0 again.
  if (last_input_gesture_ != kGestureUnknown && gesture == kGestureUnknown)
    unknown_run_ = 0;
  int out = gesture;
  if (held_gesture_ == kGestureUnknown) {
    if (gesture != kGestureUnknown)
      held_gesture_ = gesture;
  } else if (gesture == kGestureUnknown) {
    const int run = unknown_run_++;
    // With max_hold = 3 the first three unknowns see runs 0, 1 and 2 and return the held gesture;
    // the fourth sees 3 and returns unknown. Too many frames without hands end the hold earlier.
    out = run >= max_hold || frames_without_hands >= max_hold ? kGestureUnknown : held_gesture_;
  } else {
    held_gesture_ = gesture;
  }
  last_input_gesture_ = gesture;
  return out;
}

float LineAngle(const PointF& p0, const PointF& p1) {
  const float dy = p0.y - p1.y;
  const float dx = p0.x - p1.x;
  // Coincident palms give no line; report it level instead of NaN.
  if (dx == 0 && dy == 0)
    return 0;
  // The quotient drops the direction, so results stay within -90 to 90 degrees: (100, 100) and
  // (200, 200) give 45 in either order. A vertical line divides by zero, and atan of infinity
  // gives 90 or -90.
  return std::atan(dy / dx) * 180.0f / kPi;
}

// Sets two points at the given distance from the centre, on either side of an axis turned by
// rotation. angle is in degrees but rotation in radians. With angle 70, distance 100 and no
// rotation, the offsets are about (-34, 94) and (-34, -94); mirror turns -34 into 34.
void PlaceExtensionPoints(const PointF& centre,
                          float angle,
                          float distance,
                          float rotation,
                          bool mirror,
                          PointF out[2]) {
  const float thetas[2] = {180.0f - angle, 180.0f + angle};
  const float c = std::cos(rotation);
  const float s = std::sin(rotation);
  for (int i = 0; i < 2; ++i) {
    const float theta = thetas[i] * kPi / 180.0f;
    float vx = distance * std::cos(theta);
    const float vy = distance * std::sin(theta);
    if (mirror)
      vx = -vx;
    out[i] = {centre.x + vx * c + vy * s, centre.y - vx * s + vy * c};
  }
}

void ComputeExtensionPoints(const HandRect& box0,
                            const HandRect& box1,
                            const PointF& c0,
                            const PointF& c1,
                            int orientation,
                            PointF out[4]) {
  const float area0 = static_cast<float>(box0.right - box0.left) * (box0.bottom - box0.top);
  const float area1 = static_cast<float>(box1.right - box1.left) * (box1.bottom - box1.top);
  const float iw =
      static_cast<float>(std::min(box0.right, box1.right) - std::max(box0.left, box1.left));
  const float ih =
      static_cast<float>(std::min(box0.bottom, box1.bottom) - std::max(box0.top, box1.top));
  const float inter = iw > 0 && ih > 0 ? iw * ih : 0.0f;
  const float denominator = area0 + area1 - inter;
  // Intersection over union: two 100 x 100 boxes shifted by 10 pixels give 9000 / 11000 = 0.82,
  // which is treated as one hand seen twice, so all four points are zeroed.
  const float overlap = denominator > 0 ? inter / denominator : 0.0f;
  if (overlap > 0.7f) {
    for (int i = 0; i < 4; ++i)
      out[i] = PointF();
    return;
  }
  // For other orientations out keeps whatever the caller had in it.
  if (orientation < 0 || orientation > 3)
    return;
  // Angle of the line between the centres, with the sign turned because y grows downwards.
  // Swapping the centres below does not change it, as both differences change sign.
  const float phi = std::atan((c0.y - c1.y) / (c1.x - c0.x));
  PointF centres[2] = {c0, c1};
  float lengths[2] = {1.3f * (box0.bottom - box0.top), 1.3f * (box1.bottom - box1.top)};
  const bool reorder = (orientation == 1 && centres[0].y > centres[1].y) ||
                       (orientation == 3 && centres[0].y < centres[1].y);
  // For the two sideways orientations the hands are ordered by y, and the lengths have to move
  // along with their centres. The first pair in out then belongs to the first hand in this order,
  // not necessarily to c0.
  if (reorder) {
    std::swap(centres[0], centres[1]);
    std::swap(lengths[0], lengths[1]);
  }
  // The left hand is the mirrored one, so both pairs of points lean towards the other hand.
  const int left = centres[0].x < centres[1].x ? 0 : 1;
  for (int h = 0; h < 2; ++h)
    PlaceExtensionPoints(centres[h], 70.0f, lengths[h], phi, h == left, out + 2 * h);
}

void SwapIfCloser(const PointF& c0, const PointF& c1, PointF e[4]) {
  // e[0] alone decides, and the points move as pairs so that each hand keeps its two. Equal
  // distances change nothing.
  if (SquaredDistance(e[0], c1) < SquaredDistance(e[0], c0)) {
    std::swap(e[0], e[2]);
    std::swap(e[1], e[3]);
  }
}

}  // namespace hand
}  // namespace glint
