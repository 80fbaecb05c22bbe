/*
 * Parses, loads and shapes what a normalization layer with one gamma and one beta per channel
 * needs. BindParamBottom has to run before ReadGammaBeta, which sizes both arrays by the channel
 * count taken from the bottom.
 */
#include "orrery/nexel/layers/normalization.h"

namespace nexel {

int AffineNormLayer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  fields.Int(&epsilon_exponent_);
  fields.Flag(&affine_);
  fields.Flag(&relu_term_);
  // The derived layer's fields sit between the flags and the gamma fields, so the hook must
  // consume exactly its own or every later field shifts.
  ParseOwnFields(&fields);
  fields.Int(&gamma_type_);
  fields.Int(&gamma_fl_);
  fields.Int(&beta_type_);
  fields.Int(&beta_fl_);
  fields.Int(&top_type_);
  fields.Int(&top_fl_);
  fields.Word(&bottom_blob_name_);
  fields.Word(&top_blob_name_);
  if (fields.overflowed())
    return Reject("a number beyond 32 bits");
  epsilon_ = TenToThe(epsilon_exponent_);
  return 0;
}

int AffineNormLayer::BindParamBottom(StorePtr store) {
  bottom_blob_ = FindBottom(store, bottom_blob_name_);
  if (!bottom_blob_)
    return 3;
  param_channels_ = bottom_blob_->Channel();
  return 0;
}

bool AffineNormLayer::ReadGammaBeta(ParamReader* reader, int32_t num) {
  gamma_blob_ = std::make_unique<Blob>(layer_name_ + "_gamma");
  beta_blob_ = std::make_unique<Blob>(layer_name_ + "_beta");
  // Gamma precedes beta in the stream; a failed gamma read leaves beta unread.
  return reader->Read(gamma_blob_.get(), num, param_channels_, gamma_type_, gamma_fl_,
                      "gamma_type_ == 4") &&
         reader->Read(beta_blob_.get(), num, param_channels_, beta_type_, beta_fl_,
                      "beta_type_ == 4");
}

void AffineNormLayer::ShapeTopAsBottom(StorePtr store) {
  const Blob* b = bottom_blob_;
  ShapeTopLikeBottom(store, top_blob_name_);
  // A requested type of 0 counts as unset, and the data type stands in.
  top_blob_->SetRequestedType(b->RequestedType() != 0 ? b->RequestedType() : b->DataType());
}

}  // namespace nexel
