// nexel_run: loads a network description and its weight stream, runs one forward pass on a
// seeded input and prints every top; with --check compares every top with the
// double-precision reference and exits 1 on a mismatch. --suite conv|layers runs the
// generated edge-case networks instead of files; --suite mobilenet the synthetic
// MobileNet-sized network (352x256 unless --size WxH).
//
//   nexel_run --desc FILE --weights FILE [--seed N] [--check]
//   nexel_run --suite conv|layers|mobilenet [--size WxH] [--seed N] [--check]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/run_check.h"

namespace {

bool ReadAll(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: nexel_run --desc FILE --weights FILE [--seed N] [--check]\n"
      "       nexel_run --suite conv|layers|mobilenet [--size WxH] [--seed N] [--check]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string desc_path, weights_path, suite;
  uint32_t seed = 1;
  bool check = false;
  int width = 352, height = 256;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc)
        return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--desc" && value(&desc_path)) {
    } else if (arg == "--weights" && value(&weights_path)) {
    } else if (arg == "--suite" && value(&suite)) {
    } else if (arg == "--seed" && value(&v)) {
      seed = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (arg == "--size" && value(&v)) {
      char* end = nullptr;
      const long w = std::strtol(v.c_str(), &end, 10);
      if (*end != 'x')
        return Usage();
      const long h = std::strtol(end + 1, &end, 10);
      if (*end != '\0' || w < 1 || h < 1 || w > 4096 || h > 4096)
        return Usage();
      width = static_cast<int>(w);
      height = static_cast<int>(h);
    } else if (arg == "--check") {
      check = true;
    } else {
      return Usage();
    }
  }
  std::vector<nexel::testkit::SuiteCase> cases;
  if (!suite.empty()) {
    if (suite == "conv")
      cases = nexel::testkit::ConvSuite(seed);
    else if (suite == "layers")
      cases = nexel::testkit::LayersSuite(seed);
    else if (suite == "mobilenet")
      cases.push_back(
          {"synthetic MobileNet " + std::to_string(width) + "x" + std::to_string(height),
           nexel::testkit::SyntheticMobileNet(height, width, seed)});
    else
      return Usage();
  } else {
    if (desc_path.empty() || weights_path.empty())
      return Usage();
    std::string desc, weights;
    if (!ReadAll(desc_path, &desc) || !ReadAll(weights_path, &weights)) {
      std::fprintf(stderr, "nexel_run: cannot read %s or %s\n", desc_path.c_str(),
                   weights_path.c_str());
      return 2;
    }
    cases.push_back({desc_path, nexel::testkit::NetBuilder()});
    // Files are run as given; the builder entry only carries the name.
    nexel::testkit::CheckResult r = nexel::testkit::CheckNetwork(
        desc, std::vector<uint8_t>(weights.begin(), weights.end()), seed);
    std::printf("== %s\n%s", desc_path.c_str(), r.report.c_str());
    if (!r.loaded)
      return 1;
    return check && r.mismatches ? 1 : 0;
  }
  int failed = 0;
  for (const auto& c : cases) {
    nexel::testkit::CheckResult r =
        nexel::testkit::CheckNetwork(c.net.Description(), c.net.Weights(), seed);
    std::printf("== %s\n%s", c.name.c_str(), r.report.c_str());
    if (!r.loaded || (check && r.mismatches))
      ++failed;
  }
  std::printf("%d of %zu networks failed\n", failed, cases.size());
  return failed ? 1 : 0;
}
