// Thrustor: the only entry into the nexel inference engine. The hand-detection code makes
// one per network: Init from a description text, a weight stream and the names of the
// layers whose tops must stay readable; write the input into GetOutput("data").data;
// Forward; read outputs with GetOutput, converted to int8 or int16 when the layer's
// description asks for it.
#ifndef ORRERY_NEXEL_THRUSTOR_H_
#define ORRERY_NEXEL_THRUSTOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nexel {

class NetImpl;

// A view of one blob. Width comes before height here. All zero (null data) when the blob
// is not available.
struct BlobView {
  void* data = nullptr;
  int32_t num = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channel = 0;
  int32_t type = 0;
  int32_t fl = 0;
};

class Thrustor {
 public:
  static constexpr const char* kVersion = "1.1.1.0821";

  Thrustor();
  virtual ~Thrustor();
  Thrustor(const Thrustor&) = delete;
  Thrustor& operator=(const Thrustor&) = delete;

  // 0 on success, -1 when the weights are null or the description or weights are
  // rejected. Never reads beyond weight_length bytes of weights: every entry point takes
  // the stream's length, so a description that asks for more than the stream holds is
  // rejected instead of read past the buffer.
  int Init(const std::string& description,
           const void* weights,
           size_t weight_length,
           const std::vector<std::string>& output_names);
  // Runs every layer in order; -1 when not ready.
  int Forward();
  // Changes the input's width and height; -1 when not ready or when the network cannot
  // take that size (the network is then not ready until the next Init).
  int Reshape(int32_t width, int32_t height);
  // The blob registered as name + "_output", converted to its requested integer type.
  BlobView GetOutput(const std::string& name);

  NetImpl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<NetImpl> impl_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_THRUSTOR_H_
