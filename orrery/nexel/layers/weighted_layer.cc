/*
 * Supplies the parsing, checking and loading steps shared by layers that have weights and a bias.
 * A derived layer reads its name, then its own fields, then the tail, which may switch the compute
 * types to float while the declared types are kept aside. Loading uses the declared types to
 * interpret stream bytes and delivers floats, and the measuring step lets a layer confirm that its
 * arrays fit before it reads them. Failures are reported through Reject or returned as the text of
 * the failed condition.
 */
#include "orrery/nexel/layers/weighted_layer.h"

#include <cstring>

#include "orrery/nexel/fixed_point.h"
#include "orrery/nexel/log.h"

namespace nexel {
namespace {

bool Typed(int32_t type) {
  return type == 1 || type == 2 || type == 4;
}

}  // namespace

WeightedLayer::WeightedLayer() = default;

WeightedLayer::~WeightedLayer() = default;

void WeightedLayer::ParseName(LineFields* fields) {
  std::string keyword;
  fields->Word(&keyword);
  fields->Word(&layer_name_);
}

int WeightedLayer::ParseTail(LineFields* fields, TailRules rules) {
  fields->WeightedTail(&bias_term_, &relu_term_, &weight_type_, &weight_fl_, &bias_type_, &bias_fl_,
                       &top_type_, &top_fl_, &bottom_blob_name_, &top_blob_name_);
  // The tail has just set the top's name, so the comparison has to follow it; the replacement
  // keeps parsing going instead of failing the line.
  if (rules.top_named_after_layer && top_blob_name_ != layer_name_) {
    Print("ERROR!! layer_name top_name should same %s, %s!!", layer_name_.c_str(),
          top_blob_name_.c_str());
    top_blob_name_ = layer_name_;
  }
  // Runs after the tail is read, since it saves the types found there before replacing them.
  // CheckDeclaredTypes and FillBias depend on those saved types.
  if (rules.compute_in_float) {
    ComputeInFloat(&weight_type_, &bias_type_, &top_type_, &declared_weight_type_,
                   &declared_bias_type_, &declared_top_type_, top_blob_.get());
  }
  if (fields->overflowed())
    return Reject("a number beyond 32 bits");
  return 0;
}

int WeightedLayer::CheckDeclaredTypes() const {
  // Rows that concern the bias pass when the layer has none, so an unused bias type cannot fail
  // the line.
  const char* failed = FirstFailedCondition({
      {Typed(declared_weight_type_), "weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4"},
      {!bias_term_ || Typed(declared_bias_type_),
       "bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4"},
      {Typed(declared_top_type_), "top_type_ == 1 || top_type_ == 2 || top_type_ == 4"},
      // Float weights take a float bias; narrower bias bytes would be read as floats.
      {!bias_term_ || declared_weight_type_ != 4 || declared_bias_type_ == 4,
       "bias_type_ == 4 with float weights"},
  });
  return failed ? Reject(failed) : 0;
}

int WeightedLayer::DecodeWeightRows(const WeightCursor& cursor,
                                    const MemStore& store,
                                    int64_t rows,
                                    int64_t row_length,
                                    int64_t row_stride,
                                    int32_t decode_type,
                                    float* dst) const {
  // Handed to the decoder as storage, so it has to stay alive until CopyWeightRows has finished
  // with decoded.data.
  Blob decoded_store;
  const DecodedWeights decoded =
      store.DecodeWeights(&decoded_store, cursor, rows * row_length, decode_type);
  if (!decoded.data)
    return Reject("weights within the weight stream");
  // The copy below reads elements at the width of decode_type, so data of another type would be
  // read with the wrong stride.
  if (decoded.type != decode_type)
    return Reject("weight encoding delivers the declared weight type");
  CopyWeightRows(decoded.data, decode_type, rows, row_length, row_stride, dst);
  return 0;
}

bool WeightedLayer::ArraysWithin(const WeightCursor& cursor,
                                 const MemStore& store,
                                 int64_t count,
                                 int32_t decode_type,
                                 int32_t bias_elem,
                                 ArrayBytes* bytes) const {
  bytes->weights = store.WeightBytes(cursor, count, decode_type);
  bytes->bias = bias_term_ ? int64_t{bias_elem} * num_kernel_ : 0;
  // A negative size marks a failed measurement and must be caught before the sum: -1 plus 40 bias
  // bytes would otherwise look like 39 bytes that fit.
  if (bytes->weights >= 0 &&
      static_cast<uint64_t>(bytes->weights + bytes->bias) <= cursor.remaining)
    return true;
  Reject("weights within the weight stream");
  return false;
}

void WeightedLayer::CopyWeightRows(const uint8_t* src,
                                   int32_t type,
                                   int64_t rows,
                                   int64_t row_length,
                                   int64_t row_stride,
                                   float* dst) {
  for (int64_t r = 0; r < rows; ++r) {
    float* row = dst + r * row_stride;
    // Source rows are packed while destination rows may be padded. With row_length 3 and
    // row_stride 4, row 2 is read from element 6 and written at float 8; the padding floats are
    // left untouched.
    const int64_t first = r * row_length;
    if (type == 4) {
      std::memcpy(row, src + first * 4, static_cast<size_t>(row_length) * 4);
    } else {
      for (int64_t i = 0; i < row_length; ++i)
        row[i] = static_cast<float>(ReadInteger(src, first + i, type));
    }
  }
}

// Needs bias_blob_ already shaped for num_kernel_ floats and pos checked to hold that many values,
// since neither is tested here.
int WeightedLayer::FillBias(const uint8_t* pos, bool raw_floats, const char* range_condition) {
  float* b = bias_blob_->FloatData();
  if (raw_floats) {
    std::memcpy(b, pos, sizeof(float) * static_cast<size_t>(num_kernel_));
    return 0;
  }
  // Products of weight and bottom carry the sum of their fraction lengths, so the bias moves by
  // the difference: weight 7, bias 5 and bottom 6 give s = 8. The 64-bit sum keeps extreme fields
  // from wrapping past the range check.
  const int64_t s = int64_t{weight_fl_} - bias_fl_ + bottom_fl_;
  if (s < -31 || s > 31)
    return Reject(range_condition);
  for (int32_t m = 0; m < num_kernel_; ++m) {
    b[m] = static_cast<float>(
        AlignBias(ReadInteger(pos, m, declared_bias_type_), static_cast<int32_t>(s)));
  }
  return 0;
}

// The bias type is tested even when bias_term_ is false, unlike in CheckDeclaredTypes. Types come
// before names, so a type failure is the one reported when both are wrong.
const char* WeightedLayer::FailedTypesAndNames(TypeRule rule) const {
  const char* failed = nullptr;
  if (rule == TypeRule::kAllFloat) {
    failed = FirstFailedCondition({
        {bias_type_ == 4, "bias_type_ == 4"},
        {weight_type_ == 4, "weight_type_ == 4"},
        {top_type_ == 4, "top_type_ == 4"},
        {bottom_type_ == 4, "bottom_type_ == 4"},
    });
  } else {
    // The two mixed rules differ in this row alone; the rest of the list is shared.
    const ParamCondition bias_row =
        rule == TypeRule::kFloatBias
            ? ParamCondition{bias_type_ == 4, "bias_type_ == 4"}
            : ParamCondition{Typed(bias_type_),
                             "bias_type_ == 1 || bias_type_ == 2 || bias_type_ == 4"};
    failed = FirstFailedCondition({
        bias_row,
        {Typed(weight_type_), "weight_type_ == 1 || weight_type_ == 2 || weight_type_ == 4"},
        {Typed(top_type_), "top_type_ == 1 || top_type_ == 2 || top_type_ == 4"},
        {Typed(bottom_type_), "bottom_type_ == 1 || bottom_type_ == 2 || bottom_type_ == 4"},
        {weight_type_ == top_type_ && top_type_ == bottom_type_,
         "weight_type_ == top_type_ && top_type_ == bottom_type_"},
    });
  }
  return failed ? failed : FailedNames();
}

const char* WeightedLayer::FailedNames() const {
  return FirstFailedCondition({
      {!layer_name_.empty(), "layer_name_.size() != 0"},
      {!bottom_blob_name_.empty(), "bottom_blob_name_.size() != 0"},
      {!top_blob_name_.empty(), "top_blob_name_.size() != 0"},
  });
}

}  // namespace nexel
