// Reading the raw float parameter arrays of the normalisation layers from the weight
// stream. These layers take their arrays byte for byte (no per-array header, no packing),
// so a stream in the header-carrying 'A' encoding or a parameter declared with a type other
// than float would be misread; both are refused with a message.
#ifndef ORRERY_NEXEL_LAYERS_NORM_PARAMS_H_
#define ORRERY_NEXEL_LAYERS_NORM_PARAMS_H_

#include <cmath>
#include <cstdint>
#include <cstring>

#include "orrery/nexel/layer.h"
#include "orrery/nexel/log.h"

namespace nexel {

// 10^exponent as a float (an exponent of -5 gives 1e-5).
inline float TenToThe(int32_t exponent) {
  return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

class ParamReader {
 public:
  ParamReader(const Layer* layer, const WeightCursor& cursor, const MemStore& store)
      : layer_(layer), cursor_(cursor), mode_(store.weight_mode()) {}

  // Shapes dst as (num, 1, 1, channel) floats with fl and copies num x channel floats from
  // the stream. False after a message when the array cannot be read as floats.
  bool Read(Blob* dst,
            int32_t num,
            int32_t channel,
            int32_t type,
            int32_t fl,
            const char* type_condition) {
    if (type != 4)
      return Fail(type_condition);
    if (mode_ == 'A')
      return Fail("raw parameter arrays (the stream is in the 'A' encoding)");
    if (!ShapeFits(num, 1, 1, channel, 4))
      return Fail("parameters fit in memory");
    const size_t bytes = static_cast<size_t>(num) * static_cast<size_t>(channel) * 4;
    if (bytes > cursor_.remaining - used_ || used_ + bytes > size_t{INT32_MAX})
      return Fail("parameters within the weight stream");
    if (dst->Reshape(num, 1, 1, channel, 4, fl) != 0)
      return Fail("memory for the parameters");
    std::memcpy(dst->Data(), cursor_.pos + used_, bytes);
    used_ += bytes;
    return true;
  }
  int32_t used() const { return static_cast<int32_t>(used_); }

 private:
  bool Fail(const char* condition) const {
    Print("%s parameters error in %s", layer_->layer_name_.c_str(), condition);
    return false;
  }

  const Layer* layer_;
  WeightCursor cursor_;
  int mode_;
  size_t used_ = 0;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_NORM_PARAMS_H_
