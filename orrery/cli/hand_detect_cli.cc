// hand_detect_cli: runs the hand detector on a synthetic frame and prints the boxes it
// finds in image pixels, best first.
//
//   hand_detect_cli --models DIR --synth square:X,Y,SIZE [--size WxH] [--color R,G,B]
//
// The frame is black, WxH (640x480 by default), with a filled square of side SIZE whose
// top-left corner is at (X, Y), white unless --color says otherwise. Output: one line
// "boxes N", then one line "box X Y W H SCORE" per box.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "orrery/Glint/modules/hand/inc/hand_detector.h"
#include "orrery/Glint/modules/private_utils/src/hand_nets.h"
#include "orrery/Glint/modules/private_utils/src/multi_net_res.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: hand_detect_cli --models DIR --synth square:X,Y,SIZE [--size WxH] "
               "[--color R,G,B]\n");
  return 2;
}

// Parses exactly |count| integers separated by |sep| into out.
bool ParseInts(const std::string& text, char sep, size_t count, std::vector<int>* out) {
  out->clear();
  const char* p = text.c_str();
  while (out->size() < count) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 0 || v > 1 << 14)
      return false;
    out->push_back(static_cast<int>(v));
    if (out->size() < count) {
      if (*end != sep)
        return false;
      p = end + 1;
    } else if (*end != '\0') {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models, synth, size = "640x480", color = "255,255,255";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--models")
      models = argv[i + 1];
    else if (arg == "--synth")
      synth = argv[i + 1];
    else if (arg == "--size")
      size = argv[i + 1];
    else if (arg == "--color")
      color = argv[i + 1];
    else
      return Usage();
  }
  std::vector<int> square, dims, rgb;
  if (argc % 2 == 0 || models.empty() || synth.rfind("square:", 0) != 0 ||
      !ParseInts(synth.substr(7), ',', 3, &square) || !ParseInts(size, 'x', 2, &dims) ||
      !ParseInts(color, ',', 3, &rgb) || dims[0] < 1 || dims[1] < 1) {
    return Usage();
  }

  const glint::HandModelInfo& info = glint::HandModels()[0];
  glint::MultiNetRes res;
  const std::string path = models + "/" + info.file_name;
  if (res.Init(1) != 0 || res.LoadFile(path.c_str(), info.version) != 0) {
    std::fprintf(stderr, "hand_detect_cli: cannot load %s\n", path.c_str());
    return 1;
  }
  glint::hand::HandDetector detector;
  if (detector.Init() != 0 || detector.SetMaxSideLen(352) != 0 ||
      detector.InitModel(glint::HandNetDescription(glint::HandNet::kDet), res.net_data(0),
                         static_cast<size_t>(res.net_size(0)), glint::DetBoxHeads(),
                         glint::DetScoreHeads()) != 0) {
    std::fprintf(stderr, "hand_detect_cli: the detection network does not load\n");
    return 1;
  }

  cv::Mat frame(dims[1], dims[0], CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(frame, cv::Rect(square[0], square[1], square[2], square[2]),
                cv::Scalar(rgb[2], rgb[1], rgb[0]), cv::FILLED);
  std::vector<glint::BoxF> boxes;
  std::vector<float> scores;
  detector.Detect(frame, &boxes, &scores);
  std::printf("boxes %zu\n", boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    std::printf("box %.0f %.0f %.0f %.0f %.3f\n", boxes[i].x, boxes[i].y, boxes[i].width,
                boxes[i].height, scores[i]);
  }
  return 0;
}
