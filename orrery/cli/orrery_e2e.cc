// orrery_e2e: the hand-detection scenarios end to end on synthetic frames, each run twice:
// through HS_DoPredict on the frame as the worker sees it (I420 turned into RGBA by libyuv)
// and through liborrery.so's exports, whose results arrive one call late.
//
//   orrery_e2e --models DIR --scenario all|NAME
//
// DIR holds the oracle models (glint_modelgen --weights oracle). Prints one line per
// scenario and driver, "PASS name (driver)" or "FAIL name (driver): why"; exits 1 when any
// failed, 2 on bad arguments.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libyuv/convert_argb.h>

#include "orrery/Glint/modules/hand/inc/hand_sdk_api.h"
#include "orrery/include/orrery_api.h"
#include "orrery/tests/i420_frames.h"

namespace {

using glint::hand::HandResult;
using glint::testing::Rgb;

cv::Mat Frame(int w, int h, int x, int y, int size, Rgb colour = glint::testing::kWhite) {
  cv::Mat rgba = glint::testing::BlackFrame(w, h);
  if (size > 0)
    glint::testing::FillSquare(&rgba, x, y, size, colour);
  return rgba;
}

// Runs frames and returns the result belonging to each frame.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual const char* name() const = 0;
  virtual bool orientations() const = 0;
  // Forgets every tracked hand (ids start again at 0).
  virtual void Restart() = 0;
  // `changes`: the frame's result is known to differ from the previous frame's.
  virtual HandResult Step(const cv::Mat& rgba, int orientation, bool changes) = 0;
};

// HS_DoPredict with flags 7 (15 with key points for turned frames).
class DirectDriver : public Driver {
 public:
  explicit DirectDriver(const std::string& models) : models_(models) {}
  ~DirectDriver() override { glint::hand::HS_ReleaseHandle(handle_); }
  const char* name() const override { return "HS_DoPredict"; }
  bool orientations() const override { return true; }
  void Restart() override {
    glint::hand::HS_ReleaseHandle(handle_);
    handle_ = nullptr;
    glint::hand::HS_CreateHandle(&handle_, 0);
    const char* files[] = {"vx_hand_det_v7.0", "vx_hand_box_reg_v8.0", "vx_hand_gesture_v8.0",
                           "vx_hand_kp_v5.0"};
    for (int i = 0; i < 4; ++i)
      glint::hand::HS_SetModel(handle_, 1 << i, (models_ + "/" + files[i] + ".model").c_str());
  }
  HandResult Step(const cv::Mat& rgba, int orientation, bool /*changes*/) override {
    // The worker's path: I420 from the camera, RGBA by libyuv.
    const std::vector<uint8_t> i420 = orrery::testing::ToI420(rgba);
    const int w = rgba.cols, h = rgba.rows;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    const uint8_t* u = i420.data() + static_cast<size_t>(w) * h;
    libyuv::I420ToABGR(i420.data(), w, u, w / 2, u + static_cast<size_t>(w) * h / 4, w / 2,
                       pixels.data(), w * 4, w, h);
    HandResult r;
    std::memset(&r, 0, sizeof(r));
    glint::hand::HS_DoPredict(handle_, pixels.data(), 0, w, h, w * 4, orientation,
                              orientation ? 15 : 7, 0, &r, 0);
    return r;
  }

 private:
  std::string models_;
  glint::hand::HandSDK* handle_ = nullptr;
};

// The exports. A frame's result is the first record that differs from the one returned when
// the frame was handed over. A frame whose result may equal the previous one shows no
// change, so after a short wait the unchanged record is taken (it is the same either way).
// Polling uses an odd size, which the exports answer without taking a frame.
class ExportDriver : public Driver {
 public:
  explicit ExportDriver(const std::string& models) : models_(models) {}
  const char* name() const override { return "exports"; }
  bool orientations() const override { return false; }
  // The models are released and loaded again. A detect task queued before the release may
  // still take the next frame to the old models, so: the record is first made to show a
  // hand; after the release a black frame's empty record shows that every earlier task
  // has run; a square found after that comes from the new models, and a black frame then
  // leaves them with no hand tracked (ids go on from 1).
  void Restart() override {
    const cv::Mat square = Frame(640, 480, 200, 150, 72);
    const cv::Mat black = Frame(640, 480, 0, 0, 0);
    auto hand = [](const HandResult& r) { return r.hand_count > 0; };
    auto none = [](const HandResult& r) { return r.hand_count == 0; };
    Until(square, hand);
    orrery_hand_destroy();
    orrery_hand_init(models_.c_str());
    Until(black, none);
    Until(square, hand);
    Until(black, none);
  }
  HandResult Step(const cv::Mat& rgba, int /*orientation*/, bool changes) override {
    const std::vector<uint8_t> i420 = orrery::testing::ToI420(rgba);
    HandResult before;
    std::memset(&before, 0, sizeof(before));
    orrery_hand_detect(0, rgba.cols, rgba.rows, i420.data(), &before);
    const auto start = std::chrono::steady_clock::now();
    HandResult now = before;
    const uint8_t poll[2] = {0, 0};
    // A result known to change is waited for; otherwise the wait follows the slowest frame
    // seen so far (and a result read early is the previous one, which is then the same).
    const auto patience = changes ? std::chrono::milliseconds(20000)
                                  : std::max(std::chrono::milliseconds(300), 4 * slowest_);
    while (std::chrono::steady_clock::now() - start < patience) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      orrery_hand_detect(0, 1, 1, poll, &now);
      if (std::memcmp(&now, &before, sizeof(now)) != 0) {
        slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start));
        break;
      }
    }
    return now;
  }

 private:
  // Hands the frame over again and again until the record satisfies `done` (at most 20 s).
  static void Until(const cv::Mat& rgba, const std::function<bool(const HandResult&)>& done) {
    const std::vector<uint8_t> i420 = orrery::testing::ToI420(rgba);
    const auto start = std::chrono::steady_clock::now();
    HandResult r;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::memset(&r, 0, sizeof(r));
      orrery_hand_detect(0, rgba.cols, rgba.rows, i420.data(), &r);
    } while (!done(r) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20));
  }

  std::string models_;
  std::chrono::milliseconds slowest_{0};
};

struct Failure {
  std::string text;
};

void Check(bool ok, const std::string& what) {
  if (!ok)
    throw Failure{what};
}

void CheckBox(const HandResult& r, int x, int y, int size, const std::string& step) {
  Check(r.hand_count == 1, step + ": hand_count " + std::to_string(r.hand_count));
  const glint::hand::HandRect& b = r.entries[0].rect;
  const bool near = std::abs(b.left - x) <= 16 && std::abs(b.top - y) <= 16 &&
                    std::abs(b.right - x - size) <= 16 && std::abs(b.bottom - y - size) <= 16;
  Check(near, step + ": box " + std::to_string(b.left) + "," + std::to_string(b.top) + "," +
                  std::to_string(b.right) + "," + std::to_string(b.bottom));
}

// A square growing in the middle of a 320 x 240 frame; returns each frame's result. Held
// still first, a colour's gesture is settled whatever the slot saw before.
// The first frame's result changes (a hand or a colour appears), a growing square's always.
std::vector<HandResult> Grow(Driver* d, Rgb colour, float growth, int frames) {
  std::vector<HandResult> out;
  float size = 60;
  for (int i = 0; i < frames; ++i) {
    const int s = static_cast<int>(size);
    const bool changes = i == 0 || growth != 1.0f;
    out.push_back(d->Step(Frame(320, 240, 160 - s / 2, 120 - s / 2, s, colour), 0, changes));
    size *= growth;
  }
  return out;
}

bool AnySeq(const std::vector<HandResult>& results, int seq) {
  for (const HandResult& r : results) {
    if (r.hand_count == 1 && r.entries[0].seq_action == seq)
      return true;
  }
  return false;
}

struct Scenario {
  const char* name;
  std::function<void(Driver*)> run;
  bool turned_frames = false;  // needs a driver that passes orientations
};

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> kScenarios = {
      {"black",
       [](Driver* d) {
         for (int i = 0; i < 3; ++i)
           Check(d->Step(Frame(640, 480, 0, 0, 0), 0, false).hand_count == 0, "black frame");
       }},
      {"appear",
       [](Driver* d) {
         d->Step(Frame(640, 480, 0, 0, 0), 0, false);
         CheckBox(d->Step(Frame(640, 480, 200, 150, 72), 0, true), 200, 150, 72, "square");
       }},
      {"move",
       [](Driver* d) {
         const HandResult a = d->Step(Frame(640, 480, 200, 150, 72), 0, true);
         const HandResult b = d->Step(Frame(640, 480, 208, 154, 72), 0, true);
         CheckBox(b, 208, 154, 72, "moved");
         Check(a.entries[0].id == b.entries[0].id, "the id changed on a small move");
       }},
      {"reappear",
       [](Driver* d) {
         const HandResult a = d->Step(Frame(640, 480, 200, 150, 72), 0, true);
         Check(d->Step(Frame(640, 480, 0, 0, 0), 0, true).hand_count == 0, "vanished");
         const HandResult b = d->Step(Frame(640, 480, 300, 200, 72), 0, true);
         CheckBox(b, 300, 200, 72, "reappeared");
         Check(b.entries[0].id == a.entries[0].id + 1, "the id did not advance");
       }},
      {"fist",
       [](Driver* d) {
         Grow(d, glint::testing::kFistRed, 1.0f, 6);
         const auto r = Grow(d, glint::testing::kFistRed, 1.25f, 6);
         Check(r.back().hand_count == 1 && r.back().entries[0].action == 11, "action 11");
         Check(AnySeq(r, 1), "no fist event");
       }},
      {"open_hand",
       [](Driver* d) {
         Grow(d, glint::testing::kOpenGreen, 1.0f, 6);
         const auto r = Grow(d, glint::testing::kOpenGreen, 1.25f, 4);
         Check(r.back().hand_count == 1 && r.back().entries[0].action == 5, "action 5");
         Check(AnySeq(r, 4), "no push event");
       }},
      {"namaste",
       [](Driver* d) {
         const auto green = Grow(d, glint::testing::kOpenGreen, 1.0f, 3);
         Check(!AnySeq(green, 2), "an early onset");
         const auto blue = Grow(d, glint::testing::kNamasteBlue, 1.0f, 9);
         Check(AnySeq(blue, 2), "no namaste onset");
         Check(blue.back().entries[0].action == 9, "action 9");
       }},
      {"orientations",
       [](Driver* d) {
         for (int o = 1; o <= 3; ++o) {
           d->Restart();
           cv::Mat frame = Frame(640, 480, 180, 120, 112, glint::testing::kGrey);
           glint::testing::FillSquare(&frame, 205, 150, 4, glint::testing::kWhite);
           HandResult r;
           for (int i = 0; i < 3; ++i)
             r = d->Step(frame, o, i == 0);
           CheckBox(r, 180, 120, 112, "orientation " + std::to_string(o));
           const glint::hand::HandKeyPoint& kp = r.entries[0].key_points[9];
           Check(std::fabs(kp.x - 207) <= 6 && std::fabs(kp.y - 152) <= 6,
                 "key point of orientation " + std::to_string(o));
         }
       },
       true},
  };
  return kScenarios;
}

int Usage() {
  std::fprintf(stderr, "usage: orrery_e2e --models DIR --scenario all|NAME\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models, scenario;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--models")
      models = argv[i + 1];
    else if (arg == "--scenario")
      scenario = argv[i + 1];
    else
      return Usage();
  }
  if (argc % 2 == 0 || models.empty() || scenario.empty())
    return Usage();
  bool known = scenario == "all";
  for (const Scenario& s : Scenarios())
    known = known || scenario == s.name;
  if (!known)
    return Usage();

  orrery_hand_init(models.c_str());
  std::unique_ptr<Driver> drivers[] = {std::unique_ptr<Driver>(new DirectDriver(models)),
                                       std::unique_ptr<Driver>(new ExportDriver(models))};
  int failed = 0;
  for (const Scenario& s : Scenarios()) {
    if (scenario != "all" && scenario != s.name)
      continue;
    for (const auto& driver : drivers) {
      if (s.turned_frames && !driver->orientations()) {
        std::printf("SKIP %s (%s): frames are always upright there\n", s.name, driver->name());
        continue;
      }
      driver->Restart();
      try {
        s.run(driver.get());
        std::printf("PASS %s (%s)\n", s.name, driver->name());
      } catch (const Failure& f) {
        std::printf("FAIL %s (%s): %s\n", s.name, driver->name(), f.text.c_str());
        ++failed;
      }
    }
  }
  orrery_hand_destroy();
  return failed ? 1 : 0;
}
