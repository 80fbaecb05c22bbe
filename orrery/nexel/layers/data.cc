/*
 * Parses an input layer's description, shapes its top blob for floats whatever type was declared,
 * and turns integers the caller wrote there into floats in place. Parse comes first, since Init
 * checks and uses the parsed numbers; Forward then needs the shaped top and its data pointer.
 */
#include "orrery/nexel/layers/data.h"

#include <cstring>

#include "orrery/nexel/log.h"

namespace nexel {

DataLayer::DataLayer() : top_(std::make_unique<Blob>()) {}

DataLayer::~DataLayer() = default;

void DataLayer::ParseNumbers(LineFields* fields) {
  fields->Int(&num_);
  fields->Int(&height_);
  fields->Int(&width_);
  fields->Int(&channel_);
  fields->Int(&declared_type_);
  fields->Int(&fl_);
  fields->Int(&ref_fl_);
}

int DataLayer::FinishParse(const LineFields& fields) {
  compute_type_ = 4;
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int DataLayer::Parse(const std::string& line) {
  LineFields fields(line);
  fields.Word(&layer_name_);
  ParseNumbers(&fields);
  return FinishParse(fields);
}

int DataLayer::Init(StorePtr store) {
  if (!ShapeFits(num_, height_, width_, channel_, 4))
    return Reject("num, height, width and channel must be positive and fit in memory");
  if (declared_type_ != 1 && declared_type_ != 2 && declared_type_ != 4)
    return Reject("type == 1 || type == 2 || type == 4");
  // Integer inputs are shifted left by fl - reference fl on 32 bits.
  if (declared_type_ != 4 && ref_fl_ != 0 &&
      (fl_ - int64_t{ref_fl_} < 0 || fl_ - int64_t{ref_fl_} > 31))
    return Reject("0 <= fl - reference fl <= 31");
  // The shape uses the compute type, not the declared one, to leave room for Forward's floats: 12
  // int8 values arrive in 12 bytes and become 48.
  top_->SetShape(num_, height_, width_, channel_, compute_type_, fl_);
  (*store)->RegisterBlob(layer_name_ + "_output", top_.get());
  if (Prepare() != 0)
    return Reject("memory for the input conversion");
  return 0;
}

int DataLayer::Prepare() {
  if (declared_type_ == 4 || conversion_capacity_ >= top_->Count())
    return 0;
  conversion_.reset(static_cast<uint8_t*>(AlignedMalloc(sizeof(float) * top_->Count())));
  // Capacity counts values, not bytes. A failed allocation resets it to 0, so a later call tries
  // again.
  conversion_capacity_ = conversion_ ? top_->Count() : 0;
  return conversion_ ? 0 : 1;
}

int DataLayer::Forward() {
  if (declared_type_ == 4 || !top_->Data())
    return 0;
  // A reference fl of 0 means no shift. With fl 7 and reference fl 5 the shift is 2, and -3
  // becomes -12.
  const uint32_t shift = ref_fl_ != 0 ? static_cast<uint32_t>(fl_ - ref_fl_) : 0;
  if (Prepare() != 0)
    return 0;
  auto* out = reinterpret_cast<float*>(conversion_.get());
  const int32_t count = top_->Count();
  if (declared_type_ == 1) {
    const auto* in = reinterpret_cast<const int8_t*>(top_->Data());
    for (int32_t i = 0; i < count; ++i)
      out[i] = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(in[i]) << shift));
  } else {
    const auto* in = reinterpret_cast<const int16_t*>(top_->Data());
    for (int32_t i = 0; i < count; ++i)
      out[i] = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(in[i]) << shift));
  }
  // Conversion needs the side buffer because float i would overwrite integers not yet read. The
  // copy replaces the integers, so each Forward expects freshly written input.
  std::memcpy(top_->Data(), out, sizeof(float) * count);
  return 0;
}

}  // namespace nexel
