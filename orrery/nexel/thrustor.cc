/*
 * Runs a neural network behind one readiness flag. Init builds the network from text and weights
 * and sets the flag; Forward then runs the layers in stored order, and GetOutput finds a blob by
 * name and, when an integer type is requested, rounds its floats into the blob's conversion
 * buffer. A failed Reshape clears the flag, after which the other calls decline until an Init
 * succeeds.
 */
#include "orrery/nexel/thrustor.h"

#include <cmath>
#include <limits>

#include "orrery/nexel/log.h"
#include "orrery/nexel/net_impl.h"

namespace nexel {
namespace {

// Clamps to [low, high], else rounds to the nearest integer with halves away from zero.
// NaN, which has no integer value, becomes 0.
int32_t RoundClamp(float v, int32_t low, int32_t high) {
  // The range checks come before the cast because converting an out-of-range float to int32_t is
  // undefined. NaN fails both comparisons and so reaches its own test.
  if (v > static_cast<float>(high))
    return high;
  if (v < static_cast<float>(low))
    return low;
  if (std::isnan(v))
    return 0;
  return static_cast<int32_t>(std::round(v));
}

}  // namespace

Thrustor::Thrustor() : impl_(std::make_unique<NetImpl>()) {
  Print("nexel version: %s", kVersion);
}

// Defined here because unique_ptr needs the complete NetImpl to delete it, and the header only
// declares that class.
Thrustor::~Thrustor() = default;

int Thrustor::Init(const std::string& description,
                   const void* weights,
                   size_t weight_length,
                   const std::vector<std::string>& output_names) {
  // Returns before the flag is cleared, so null weights leave a ready network usable.
  if (!weights)
    return -1;
  impl_->ready_ = false;
  // The parser reads a copy of the text.
  const std::string text = description;
  if (impl_->Init(text, static_cast<const uint8_t*>(weights), weight_length, output_names) != 0)
    return -1;
  impl_->ready_ = true;
  return 0;
}

int Thrustor::Forward() {
  if (!impl_->ready_)
    return -1;
  for (auto& layer : impl_->layers_)
    layer->Forward();
  return 0;
}

int Thrustor::Reshape(int32_t width, int32_t height) {
  if (!impl_->ready_)
    return -1;
  if (impl_->ReshapeInput(width, height) != 0) {
    impl_->ready_ = false;
    return -1;
  }
  return 0;
}

BlobView Thrustor::GetOutput(const std::string& name) {
  if (!impl_->ready_)
    return {};
  Blob* blob = impl_->store_->FindBlob(name + "_output");
  if (!blob) {
    Print("can't find %s", name.c_str());
    return {};
  }
  // A requested type of 0 means no request, so the blob keeps its own type.
  const int32_t type = blob->RequestedType() != 0 ? blob->RequestedType() : blob->DataType();
  // Only float blobs carry values to convert; every top of the engine is float.
  if (type == blob->DataType() || blob->DataType() != 4 || !blob->Data())
    return {blob->Data(),    blob->Num(),      blob->Width(), blob->Height(),
            blob->Channel(), blob->DataType(), blob->Fl()};
  uint8_t* buffer = blob->ConversionBuffer();
  if (!buffer)
    return {};
  const float* in = blob->FloatData();
  const int32_t count = blob->Count();
  if (type == 1) {
    auto* out = reinterpret_cast<int8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
      out[i] = static_cast<int8_t>(RoundClamp(in[i], -128, 127));
  } else {
    auto* out = reinterpret_cast<int16_t*>(buffer);
    for (int32_t i = 0; i < count; ++i)
      out[i] = static_cast<int16_t>(RoundClamp(in[i], -2047, 2047));
  }
  return {buffer, blob->Num(), blob->Width(), blob->Height(), blob->Channel(), type, blob->Fl()};
}

}  // namespace nexel
