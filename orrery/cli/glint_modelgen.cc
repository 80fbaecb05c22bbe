// glint_modelgen: writes the five hand model files for the descriptions compiled into the
// library, with random or hand-set ("oracle") weights.
//
//   glint_modelgen --out DIR --weights random:SEED|oracle
//
// Random weights exercise the numerics and robustness at the networks' real sizes. Oracle
// weights make the pipeline predictable on synthetic frames: the first convolution turns
// pixels into brightness channels (0 blue, 1 green, 2 red, 3 grey, each 0..1), later
// layers pass channels 0..3 through (stride-2 kernels as 2x2 means), and the last layers
// read them:
//   det      hand logit of the 32x32 anchor at stride 16 = 8 x (mean grey over the anchor)
//            - 6; every other anchor -8; background 0; zero box deltas
//   box_reg  "prob" = softmax(16 x mean grey - 4, 0); "fc_reg" = the margins of a bright
//            square read from the middle row and column of the 5 x 5 grey grid (0.5 minus
//            the covered share of that half), so the box follows the square's size
//   gesture  "prob" = softmax with logit 11 = 40 x (red - (green + blue) / 2), 5 likewise
//            for green, 9 for blue: a tinted square is a gesture, a white one none
//   kp       every heat map = grey
//   seg      "up2" = 4 x grey - 2
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "orrery/Glint/modules/private_utils/src/hand_nets.h"

namespace {

struct Shape {
  int h = 0, w = 0, c = 0;
};

// One weighted layer as the generator sees it.
struct Layer {
  std::string keyword, name;
  int m = 0, k = 1, stride = 1, pad = 0;
  Shape in;
};

enum class Fill { kRandom, kOracle };

class StreamWriter {
 public:
  void Floats(const std::vector<float>& v) {
    for (float f : v) {
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      bytes.insert(bytes.end(), b, b + 4);
    }
  }
  void I32(int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  std::vector<uint8_t> bytes;
};

// Oracle weights of a convolution: W is M x (k, k, C), bias M.
void OracleConv(glint::HandNet net, const Layer& l, std::vector<float>* w, std::vector<float>* b) {
  const int C = l.in.c, K = l.k * l.k * C;
  auto at = [&](int m, int ky, int kx, int c) -> float& {
    return (*w)[static_cast<size_t>(m) * K + (ky * l.k + kx) * C + c];
  };
  // Taps that make a k x k window read what a 2x2 mean (stride 2) or a copy (stride 1)
  // would: stride 2 pad 1 reads rows 2y-1..2y+1, so taps 1 and 2 cover 2y and 2y+1.
  std::vector<std::pair<int, int>> taps;
  if (l.k == 1)
    taps = {{0, 0}};
  else if (l.stride == 2)
    taps = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  else
    taps = {{1, 1}};
  const float tap = 1.0f / static_cast<float>(taps.size());
  if (l.name == "conv1") {  // pixels (minus 128) to brightness 0..1
    for (int m = 0; m < 4 && m < l.m; ++m) {
      for (auto [ky, kx] : taps) {
        for (int c = 0; c < C; ++c) {
          if (m == 3)
            at(m, ky, kx, c) = tap / (3.0f * 255.0f);
          else if (c == m)
            at(m, ky, kx, c) = tap / 255.0f;
        }
      }
      (*b)[m] = 128.0f / 255.0f;
    }
    return;
  }
  if (net == glint::HandNet::kDet && l.name.rfind("rpn_", 0) == 0) {
    if (l.name.rfind("rpn_cls_score_", 0) == 0) {
      const int anchors = l.m / 2;
      for (int j = 0; j < anchors; ++j)
        (*b)[anchors + j] = -8.0f;
      if (l.name == "rpn_cls_score_16s") {
        // Position x covers input pixels 16x-16 .. 16x+15: the feature cells x-1 and x.
        for (int ky = 0; ky < 2; ++ky)
          for (int kx = 0; kx < 2; ++kx)
            at(anchors, ky, kx, 3) = 8.0f * 0.25f;
        (*b)[anchors] = -6.0f;
      }
    }
    return;  // box deltas stay zero
  }
  if (l.name == "encode") {
    for (int m = 0; m < l.m; ++m)
      at(m, 0, 0, 3) = 1.0f;
    return;
  }
  if (l.name == "up2") {
    at(0, 0, 0, 3) = 4.0f;
    (*b)[0] = -2.0f;
    return;
  }
  for (int m = 0; m < 4 && m < l.m && m < C; ++m)
    for (auto [ky, kx] : taps)
      at(m, ky, kx, m) = tap;
}

// Oracle weights of a depthwise layer: W is (k x k) x C, tap-major.
void OracleDepthwise(const Layer& l, std::vector<float>* w) {
  const int C = l.in.c;
  const std::vector<std::pair<int, int>> taps =
      l.stride == 2 ? std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}
                    : std::vector<std::pair<int, int>>{{1, 1}};
  for (int c = 0; c < 4 && c < C; ++c)
    for (auto [ky, kx] : taps)
      (*w)[static_cast<size_t>(ky * l.k + kx) * C + c] = 1.0f / static_cast<float>(taps.size());
}

// Oracle weights of an inner product: W is N x (h, w, C).
void OracleInner(const Layer& l, std::vector<float>* w, std::vector<float>* b) {
  const int K = l.in.h * l.in.w * l.in.c;
  const float mean = 1.0f / static_cast<float>(l.in.h * l.in.w);
  auto mean_of = [&](int n, int channel, float gain) {
    for (int p = 0; p < l.in.h * l.in.w; ++p)
      (*w)[static_cast<size_t>(n) * K + p * l.in.c + channel] = gain * mean;
  };
  if (l.name == "fc_reg") {
    // Margins from the middle row (left, right) and column (top, bottom) of the grey grid:
    // each cell's mean is the fraction of it a bright square covers, so a margin is a half
    // minus the covered part of that half.
    const int mid_x = l.in.w / 2, mid_y = l.in.h / 2;
    const float cell_x = 1.0f / static_cast<float>(l.in.w);
    const float cell_y = 1.0f / static_cast<float>(l.in.h);
    auto weight = [&](int n, int y, int x, float value) {
      (*w)[static_cast<size_t>(n) * K + (y * l.in.w + x) * l.in.c + 3] = value;
    };
    for (int x = 0; x < l.in.w; ++x) {
      const float share = x == mid_x ? cell_x / 2 : cell_x;
      weight(x <= mid_x ? 0 : 2, mid_y, x, -share);
      if (x == mid_x)
        weight(2, mid_y, x, -share);
    }
    for (int y = 0; y < l.in.h; ++y) {
      const float share = y == mid_y ? cell_y / 2 : cell_y;
      weight(y <= mid_y ? 1 : 3, y, mid_x, -share);
      if (y == mid_y)
        weight(3, y, mid_x, -share);
    }
    for (int n = 0; n < l.m; ++n)
      (*b)[n] = 0.5f;
  } else if (l.name == "cls") {
    mean_of(0, 3, 16.0f);
    (*b)[0] = -4.0f;
  } else if (l.name == "fc") {
    // Each colour's excess over the mean of the other two: white is no gesture.
    mean_of(11, 2, 40.0f);
    mean_of(5, 1, 40.0f);
    mean_of(9, 0, 40.0f);
    for (int p = 0; p < l.in.h * l.in.w; ++p) {
      for (int n : {11, 5, 9}) {
        for (int channel = 0; channel < 3; ++channel) {
          float& v = (*w)[static_cast<size_t>(n) * K + p * l.in.c + channel];
          if (v == 0)
            v = -20.0f * mean;
        }
      }
    }
  }
}

bool BuildStream(glint::HandNet net,
                 const std::string& description,
                 Fill fill,
                 std::mt19937* rng,
                 std::vector<uint8_t>* out) {
  std::istringstream text(description);
  std::string line;
  int inputs = 0, layers = 0;
  int32_t check = 0;
  if (!std::getline(text, line) ||
      std::sscanf(line.c_str(), "%d %d %d", &inputs, &layers, &check) != 3) {
    return false;
  }
  std::map<std::string, Shape> blobs;
  for (int i = 0; i < inputs && std::getline(text, line); ++i) {
    std::istringstream f(line);
    std::string name;
    Shape s;
    int n;
    f >> name >> n >> s.h >> s.w >> s.c;
    blobs[name] = s;
  }
  StreamWriter writer;
  auto random_fill = [&](std::vector<float>* v, int fan_in, float scale) {
    std::uniform_real_distribution<float> dist(-scale / std::sqrt(static_cast<float>(fan_in)),
                                               scale / std::sqrt(static_cast<float>(fan_in)));
    for (float& x : *v)
      x = dist(*rng);
  };
  while (std::getline(text, line)) {
    std::istringstream f(line);
    Layer l;
    f >> l.keyword >> l.name;
    std::vector<std::string> words;
    for (std::string word; f >> word;)
      words.push_back(word);
    if (words.size() < 2 ||
        ((l.keyword == "Convolution" || l.keyword == "DepthwiseSeparableConvolution") &&
         words.size() < 17))
      return false;
    const std::string bottom = words[words.size() - 2];
    if (!blobs.count(bottom))
      return false;
    l.in = blobs[bottom];
    Shape top = l.in;
    if (l.keyword == "Convolution" || l.keyword == "DepthwiseSeparableConvolution") {
      l.m = std::atoi(words[0].c_str());
      l.k = std::atoi(words[1].c_str());
      l.stride = std::atoi(words[3].c_str());
      l.pad = std::atoi(words[5].c_str());
      top = {(l.in.h + 2 * l.pad - l.k) / l.stride + 1, (l.in.w + 2 * l.pad - l.k) / l.stride + 1,
             l.m};
      const bool depthwise = l.keyword == "DepthwiseSeparableConvolution";
      const int fan_in = l.k * l.k * (depthwise ? 1 : l.in.c);
      std::vector<float> w(static_cast<size_t>(depthwise ? l.k * l.k * l.in.c : l.m * fan_in));
      std::vector<float> b(static_cast<size_t>(l.m));
      if (fill == Fill::kRandom) {
        random_fill(&w, fan_in, 2.0f);
        random_fill(&b, 100, 1.0f);
      } else if (depthwise) {
        OracleDepthwise(l, &w);
      } else {
        OracleConv(net, l, &w, &b);
      }
      // A layer declaring an integer top keeps its float values in that type's fixed-point
      // units, so values meant as real numbers are scaled by 2^fl.
      if (std::atoi(words[13].c_str()) != 4) {
        const float unit = std::ldexp(1.0f, std::atoi(words[14].c_str()));
        for (float& x : w)
          x *= unit;
        for (float& x : b)
          x *= unit;
      }
      writer.Floats(w);
      writer.Floats(b);
    } else if (l.keyword == "InnerProduct") {
      l.m = std::atoi(words[0].c_str());
      const int fan_in = l.in.h * l.in.w * l.in.c;
      std::vector<float> w(static_cast<size_t>(l.m) * fan_in), b(static_cast<size_t>(l.m));
      if (fill == Fill::kRandom) {
        random_fill(&w, fan_in, 2.0f);
        random_fill(&b, 100, 1.0f);
      } else {
        OracleInner(l, &w, &b);
      }
      writer.Floats(w);
      writer.Floats(b);
      top = {1, 1, l.m};
    } else if (l.keyword == "UpSampling") {
      top = {l.in.h * 2, l.in.w * 2, l.in.c};
    } else if (l.keyword != "Softmax") {
      std::fprintf(stderr, "glint_modelgen: no weights known for %s\n", l.keyword.c_str());
      return false;
    }
    blobs[words.back()] = top;
  }
  if (check != 0)
    writer.I32(check);
  *out = std::move(writer.bytes);
  return true;
}

bool WriteModel(const std::string& path,
                const std::string& version,
                const std::vector<std::vector<uint8_t>>& nets) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = true;
  auto u32 = [&](uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    ok = ok && std::fwrite(b, 1, 4, file) == 4;
  };
  u32(1);  // "MultiNet"
  ok = ok && std::fwrite(version.data(), 1, version.size(), file) == version.size();
  for (const auto& net : nets) {
    u32(static_cast<uint32_t>(net.size()));
    ok = ok && std::fwrite(net.data(), 1, net.size(), file) == net.size();
  }
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

int Usage() {
  std::fprintf(stderr, "usage: glint_modelgen --out DIR --weights random:SEED|oracle\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir, weights;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--out")
      out_dir = argv[i + 1];
    else if (arg == "--weights")
      weights = argv[i + 1];
    else
      return Usage();
  }
  if (argc % 2 == 0 || out_dir.empty())
    return Usage();
  Fill fill;
  uint32_t seed = 0;
  if (weights == "oracle") {
    fill = Fill::kOracle;
  } else if (weights.rfind("random:", 0) == 0 && weights.size() > 7) {
    char* end = nullptr;
    seed = static_cast<uint32_t>(std::strtoul(weights.c_str() + 7, &end, 10));
    if (*end != '\0')
      return Usage();
    fill = Fill::kRandom;
  } else {
    return Usage();
  }
  std::mt19937 rng(seed);
  for (const glint::HandModelInfo& model : glint::HandModels()) {
    std::vector<std::vector<uint8_t>> streams;
    for (glint::HandNet net : model.nets) {
      std::vector<uint8_t> stream;
      const std::string description = glint::HandNetDescription(net);
      if (description.empty() || !BuildStream(net, description, fill, &rng, &stream)) {
        std::fprintf(stderr, "glint_modelgen: cannot build the weights of %s\n", model.version);
        return 1;
      }
      streams.push_back(std::move(stream));
    }
    const std::string path = out_dir + "/" + model.file_name;
    if (!WriteModel(path, model.version, streams)) {
      std::fprintf(stderr, "glint_modelgen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
