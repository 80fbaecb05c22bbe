// DirectLayer (tests only): drives one layer by hand over blobs registered in a store,
// without a network around it, so the integer paths can be fed int8 and int16 bottoms.
#ifndef ORRERY_NEXEL_TESTS_DIRECT_LAYER_H_
#define ORRERY_NEXEL_TESTS_DIRECT_LAYER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/blob.h"
#include "orrery/nexel/layer.h"
#include "orrery/nexel/mem_store.h"

namespace nexel {

// Drives one layer by hand over blobs registered in a store.
class DirectLayer {
 public:
  Blob* AddBottom(const std::string& name,
                  int h,
                  int w,
                  int c,
                  int type,
                  int fl,
                  const std::vector<double>& values,
                  int n = 1) {
    bottoms_.push_back(std::make_unique<Blob>(name));
    Blob* b = bottoms_.back().get();
    EXPECT_EQ(b->Reshape(n, h, w, c, type, fl), 0);
    for (size_t i = 0; i < values.size(); ++i) {
      if (type == 1)
        reinterpret_cast<int8_t*>(b->Data())[i] = static_cast<int8_t>(values[i]);
      else if (type == 2)
        reinterpret_cast<int16_t*>(b->Data())[i] = static_cast<int16_t>(values[i]);
      else
        b->FloatData()[i] = static_cast<float>(values[i]);
    }
    store_->RegisterBlob(name + "_output", b);
    return b;
  }
  // Parse, BindBottoms and Init; on success the tops get a zeroed window and Forward runs.
  int Run(Layer* layer, const std::string& line, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    int r = layer->Parse(line);
    if (r == 0)
      r = layer->BindBottoms(&store_);
    if (r == 0)
      r = layer->Init(&store_);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed)
      *printed = out;
    if (r != 0)
      return r;
    window_.reset(static_cast<uint8_t*>(AlignedMalloc(layer->TopBytes() + 64)));
    std::memset(window_.get(), 0, layer->TopBytes() + 64);
    layer->SetTopData(window_.get());
    return layer->Forward();
  }
  Blob* Find(const std::string& name) { return store_->FindBlob(name + "_output"); }

 private:
  std::shared_ptr<MemStore> store_ = std::make_shared<MemStore>();
  std::vector<std::unique_ptr<Blob>> bottoms_;
  AlignedBuffer window_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTS_DIRECT_LAYER_H_
