/*
 * Builds a network description and its weight stream side by side. Each Add call appends a text
 * line or an array; Description joins the lines under a header with the counts, and Weights
 * returns the bytes. The stream carries no names or offsets, so arrays must be added in the order
 * of the layer lines that read them. AppendArray applies the stream's encoding and falls back to
 * AppendRaw for plain values, and the mode is fixed at construction because it decides how each
 * encoded array is written.
 */
#include "orrery/nexel/testkit/net_builder.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace nexel {
namespace testkit {

void NetBuilder::AddInput(const std::string& name,
                          int32_t n,
                          int32_t h,
                          int32_t w,
                          int32_t c,
                          int32_t type,
                          int32_t fl,
                          int32_t ref_fl,
                          bool v2) {
  std::ostringstream line;
  if (v2)
    line << "DataV2 ";
  line << name << ' ' << n << ' ' << h << ' ' << w << ' ' << c << ' ' << type << ' ' << fl << ' '
       << ref_fl;
  inputs_.push_back(line.str());
}

// The layer's name is written twice, as the name and as the top, so a later layer refers to this
// one by s.name. The weights go into the stream before the bias.
void NetBuilder::AddConv(const ConvSpec& s) {
  std::ostringstream line;
  if (s.keyword == "InnerProduct") {
    line << "InnerProduct " << s.name << ' ' << s.num_kernel << ' ' << (s.bias ? 1 : 0) << ' '
         << (s.relu ? 1 : 0) << ' ' << s.weight_type << ' ' << s.weight_fl << ' ' << s.bias_type
         << ' ' << s.bias_fl << ' ' << s.top_type << ' ' << s.top_fl << ' ' << s.bottom << ' '
         << s.name;
    layers_.push_back(line.str());
    AppendArray(&weights_, mode_, s.weight_type, s.weights, s.a_type, s.a_fl);
    if (s.bias)
      AppendRaw(&weights_, s.bias_type, s.bias_values);
    return;
  }
  // These two keywords list top, bottom, left and right padding; the others list one value per
  // axis. Only ConvolutionV2 also has the extra "v2" word before the name.
  const bool four_pads =
      s.keyword == "ConvolutionV2" || s.keyword == "DepthwiseSeparableConvolutionV2";
  line << s.keyword << ' ';
  if (s.keyword == "ConvolutionV2")
    line << "v2 ";
  line << s.name << ' ' << s.num_kernel << ' ' << s.kernel_h << ' ' << s.kernel_w << ' ';
  if (s.keyword == "DilationSeparableConvolution")
    line << s.dilation_h << ' ' << s.dilation_w << ' ';
  line << s.stride_h << ' ' << s.stride_w << ' ';
  if (four_pads)
    line << s.pad_top << ' ' << s.pad_bottom << ' ' << s.pad_left << ' ' << s.pad_right << ' ';
  else
    line << s.pad_h << ' ' << s.pad_w << ' ';
  line << (s.bias ? 1 : 0) << ' ' << (s.relu ? 1 : 0) << ' ' << s.weight_type << ' ' << s.weight_fl
       << ' ' << s.bias_type << ' ' << s.bias_fl << ' ' << s.top_type << ' ' << s.top_fl << ' '
       << s.bottom << ' ' << s.name;
  layers_.push_back(line.str());
  // ConvolutionV2 reads raw floats whatever the mode; the float variant decodes float.
  if (s.keyword == "ConvolutionV2") {
    AppendRaw(&weights_, 4, s.weights);
  } else {
    const int32_t elem = s.keyword == "ConvolutionFloat" ? 4 : s.weight_type;
    AppendArray(&weights_, mode_, elem, s.weights, s.a_type, s.a_fl);
  }
  if (s.bias) {
    const int32_t bias_elem = s.keyword == "ConvolutionFloat" ? 4 : s.bias_type;
    // Integer layers with a 4-byte bias read it as int32.
    if (bias_elem == 4 && s.keyword != "ConvolutionFloat" && s.keyword != "ConvolutionV2" &&
        s.weight_type != 4) {
      // The bytes differ by type: 100 is 64 00 00 00 as int32 but 00 00 C8 42 as float.
      for (double v : s.bias_values) {
        int32_t q = static_cast<int32_t>(std::lround(v));
        uint8_t b[4];
        std::memcpy(b, &q, 4);
        weights_.insert(weights_.end(), b, b + 4);
      }
    } else {
      AppendRaw(&weights_, bias_elem, s.bias_values);
    }
  }
}

// Integers round half away from zero (2.5 to 3, -2.5 to -3) and are not clamped, so values must
// fit the element. elem_size has to be 1, 2 or 4, the size of b being 4.
void NetBuilder::AppendRaw(std::vector<uint8_t>* out,
                           int32_t elem_size,
                           const std::vector<double>& values) {
  for (double v : values) {
    uint8_t b[4];
    if (elem_size == 1) {
      b[0] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(v)));
    } else if (elem_size == 2) {
      int16_t q = static_cast<int16_t>(std::lround(v));
      std::memcpy(b, &q, 2);
    } else {
      float f = static_cast<float>(v);
      std::memcpy(b, &f, 4);
    }
    out->insert(out->end(), b, b + elem_size);
  }
}

void NetBuilder::AppendArray(std::vector<uint8_t>* out,
                             char mode,
                             int32_t elem_size,
                             const std::vector<double>& values,
                             int32_t a_type,
                             int32_t a_fl) {
  if (mode == 'A') {
    // Four header bytes: stored type, signed fraction length, two zeros. The values follow in the
    // stored type, and elem_size plays no part.
    out->push_back(static_cast<uint8_t>(a_type));
    out->push_back(static_cast<uint8_t>(static_cast<int8_t>(a_fl)));
    out->push_back(0);
    out->push_back(0);
    AppendRaw(out, a_type, values);
    return;
  }
  if (mode == 'B' && elem_size == 2) {
    // Two 12-bit values (offset by 2047) in three bytes; an odd last value keeps only its
    // high byte, count x 3 / 2 bytes in all.
    size_t i = 0;
    for (; i + 1 < values.size(); i += 2) {
      // Values from -2047 to 2048 fit. For 1 and -1 the codes are 0x800 and 0x7FE, written as 80
      // 07 FE.
      const uint32_t a = static_cast<uint32_t>(std::lround(values[i]) + 2047) & 0xFFF;
      const uint32_t b = static_cast<uint32_t>(std::lround(values[i + 1]) + 2047) & 0xFFF;
      out->push_back(static_cast<uint8_t>(a >> 4));
      out->push_back(static_cast<uint8_t>(((a & 15) << 4) | (b >> 8)));
      out->push_back(static_cast<uint8_t>(b & 0xFF));
    }
    if (i < values.size()) {
      // The low four bits are lost: 5 has the code 0x804, is stored as 80 and reads back as 0x800,
      // which is 1.
      const uint32_t a = static_cast<uint32_t>(std::lround(values[i]) + 2047) & 0xFFF;
      out->push_back(static_cast<uint8_t>(a >> 4));
    }
    return;
  }
  AppendRaw(out, elem_size, values);
}

std::string NetBuilder::Description() const {
  std::ostringstream text;
  if (mode_)
    text << mode_ << '\n';
  // The mode line, when there is one, must come before this header, and inputs are listed before
  // layers whatever the order of the Add calls.
  text << inputs_.size() << ' ' << layers_.size() << ' ' << check_value_ << '\n';
  for (const std::string& line : inputs_)
    text << line << '\n';
  for (const std::string& line : layers_)
    text << line << '\n';
  return text.str();
}

std::vector<uint8_t> NetBuilder::Weights() const {
  // Works on a copy, so repeated calls don't pile up check values and more layers can still be
  // added.
  std::vector<uint8_t> out = weights_;
  if (check_value_ != 0) {
    uint8_t b[4];
    std::memcpy(b, &check_value_, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

}  // namespace testkit
}  // namespace nexel
