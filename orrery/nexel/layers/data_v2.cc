#include "orrery/nexel/layers/data.h"

namespace nexel {

int DataV2Layer::Parse(const std::string& line) {
  LineFields fields(line);
  std::string keyword;
  fields.Word(&keyword);
  fields.Word(&layer_name_);
  ParseNumbers(&fields);
  // An int8 input takes its fraction length from the reference fraction length.
  if (declared_type_ == 1)
    fl_ = ref_fl_;
  return FinishParse(fields);
}

}  // namespace nexel
