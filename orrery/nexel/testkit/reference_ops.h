// What the reference's layer families share (testkit internals): reading description
// tokens and raw floats, shaping tensors, and one factory per family. Each factory builds
// the op of a line whose keyword belongs to its family, sets *error when the line or its
// bottoms cannot be used, and returns null without an error for other keywords.
#ifndef ORRERY_NEXEL_TESTKIT_REFERENCE_OPS_H_
#define ORRERY_NEXEL_TESTKIT_REFERENCE_OPS_H_

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/reference_layers.h"

namespace nexel {
namespace testkit {

using Tokens = std::vector<std::string>;

inline int32_t Int(const Tokens& t, size_t i, int32_t fallback = 0) {
  return i < t.size() ? static_cast<int32_t>(std::stol(t[i])) : fallback;
}

inline std::string Word(const Tokens& t, size_t i) {
  return i < t.size() ? t[i] : std::string();
}

// count raw floats at *pos; false when the stream is too short.
inline bool ReadFloats(const std::vector<uint8_t>& bytes,
                       size_t* pos,
                       int64_t count,
                       std::vector<double>* out) {
  if (count < 0 || *pos + static_cast<size_t>(count) * 4 > bytes.size())
    return false;
  for (int64_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, bytes.data() + *pos + i * 4, 4);
    out->push_back(f);
  }
  *pos += static_cast<size_t>(count) * 4;
  return true;
}

inline RefTensor SameShape(const RefTensor& in) {
  RefTensor out;
  out.n = in.n;
  out.h = in.h;
  out.w = in.w;
  out.c = in.c;
  out.v.assign(in.v.size(), 0.0);
  out.mag.assign(in.v.size(), 0.0);
  return out;
}

// Copies in stored units from fl_in to fl_out (floats: x 2^(fl_out - fl_in)).
inline double Rescale(double v, int32_t fl_in, int32_t fl_out) {
  return std::ldexp(v, fl_out - fl_in);
}

inline RefTensor Shaped(int32_t n, int32_t h, int32_t w, int32_t c, int32_t fl, int32_t requested) {
  RefTensor out;
  out.n = n;
  out.h = h;
  out.w = w;
  out.c = c;
  out.fl = fl;
  out.requested_type = requested;
  out.v.assign(static_cast<size_t>(n) * h * w * c, 0.0);
  out.mag.assign(out.v.size(), 0.0);
  return out;
}

inline int32_t Inherited(const RefTensor& in) {
  return in.requested_type != 0 ? in.requested_type : 4;
}

using RefOpFactory = std::shared_ptr<RefOp> (*)(const Tokens& t,
                                                char mode,
                                                const std::vector<uint8_t>& weights,
                                                size_t* pos,
                                                const RefBlobLookup& blob,
                                                std::string* error);

// Normalization, SymMean, InstanceNorm, BatchNormalization.
std::shared_ptr<RefOp> MakeNormRefOp(const Tokens& t,
                                     char mode,
                                     const std::vector<uint8_t>& weights,
                                     size_t* pos,
                                     const RefBlobLookup& blob,
                                     std::string* error);
// Concat, Slice, Shuffle, ShuffleNet, Flatten, Crop, Reshape.
std::shared_ptr<RefOp> MakeShapeRefOp(const Tokens& t,
                                      char mode,
                                      const std::vector<uint8_t>& weights,
                                      size_t* pos,
                                      const RefBlobLookup& blob,
                                      std::string* error);
// Eltwise, EltwiseProd, Fusion, SEScale, MatrixMul.
std::shared_ptr<RefOp> MakeElementwiseRefOp(const Tokens& t,
                                            char mode,
                                            const std::vector<uint8_t>& weights,
                                            size_t* pos,
                                            const RefBlobLookup& blob,
                                            std::string* error);
// Pooling, PoolingDown, UpSampling.
std::shared_ptr<RefOp> MakePoolingRefOp(const Tokens& t,
                                        char mode,
                                        const std::vector<uint8_t>& weights,
                                        size_t* pos,
                                        const RefBlobLookup& blob,
                                        std::string* error);

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_REFERENCE_OPS_H_
