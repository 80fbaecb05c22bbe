// Fuzzes model-file loading: the input is written to a file and read back as a
// two-network model, then parsed again as a network part from memory. Blocks are copied
// into buffers of exactly their length, so any read past them is caught.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orrery/Glint/modules/private_utils/src/multi_net_res.h"

namespace {

std::string g_path;

void Touch(const glint::MultiNetRes& res) {
  volatile uint8_t sink = 0;
  for (int32_t i = 0; i < res.count(); ++i) {
    for (int32_t j = 0; j < res.net_size(i); ++j)
      sink ^= res.net_data(i)[j];
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/glint_model_fuzz_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0)
    close(fd);
  g_path = path;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(g_path.c_str(), "wb");
  if (!file)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  glint::MultiNetRes res;
  if (res.Init(2) == 0) {
    res.LoadFile(g_path.c_str(), "vx_hand_box_reg_v8.0");
    Touch(res);
  }
  glint::MultiNetRes parsed;
  if (parsed.Init(2) == 0) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size)
      std::memcpy(copy, data, size);
    parsed.ParseNets(copy, size);
    Touch(parsed);
    std::free(copy);
  }
  return 0;
}
