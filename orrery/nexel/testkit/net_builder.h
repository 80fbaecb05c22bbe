// NetBuilder (tests and tools only): writes a network description and its weight stream
// in any of the stream's encodings (raw, 'A', 'B', or raw under an explicit 'C' line), with
// an optional check value after the last array.
#ifndef ORRERY_NEXEL_TESTKIT_NET_BUILDER_H_
#define ORRERY_NEXEL_TESTKIT_NET_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace nexel {
namespace testkit {

// The description line of one convolution together with its arrays.
struct ConvSpec {
  // "Convolution", "ConvolutionFloat", "ConvolutionV2", or the per-channel
  // "DepthwiseSeparableConvolution", "DepthwiseSeparableConvolutionV2" and
  // "DilationSeparableConvolution" (weights tap-major: kernel_h x kernel_w rows of C), or
  // "InnerProduct" (num_kernel rows of the bottom's height x width x channel values; the
  // kernel, stride and pad fields are not used).
  std::string keyword = "Convolution";
  std::string name;
  std::string bottom;
  int32_t num_kernel = 1;
  int32_t kernel_h = 1, kernel_w = 1;
  int32_t stride_h = 1, stride_w = 1;
  int32_t pad_h = 0, pad_w = 0;                                      // Convolution(Float)
  int32_t pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;  // the V2 keywords
  int32_t dilation_h = 1, dilation_w = 1;                            // Dilation...
  bool bias = true;
  bool relu = false;
  int32_t weight_type = 4, weight_fl = 0;
  int32_t bias_type = 4, bias_fl = 0;
  int32_t top_type = 4, top_fl = 0;
  // The values written to the stream, num_kernel x (kernel_h, kernel_w, channel): floats
  // for float arrays, integers for int8/int16 arrays and for mode-'A' integer arrays.
  std::vector<double> weights;
  std::vector<double> bias_values;  // num_kernel values (integers unless float)
  // Mode 'A' only: the stored type (1, 2 or 4) and fraction length of the weight array.
  int32_t a_type = 4;
  int32_t a_fl = 0;
};

class NetBuilder {
 public:
  // mode: 0 (no mode line), 'A', 'B' or 'C'.
  explicit NetBuilder(char mode = 0, int32_t check_value = 0)
      : mode_(mode), check_value_(check_value) {}

  void AddInput(const std::string& name,
                int32_t n,
                int32_t h,
                int32_t w,
                int32_t c,
                int32_t type,
                int32_t fl,
                int32_t ref_fl,
                bool v2 = false);
  void AddConv(const ConvSpec& spec);
  // A layer line without weights, written as given.
  void AddLine(const std::string& line) { layers_.push_back(line); }
  // Appends one array to the stream: raw values of elem_size bytes, or through the
  // stream's encoding (AppendArray) for layers that decode their arrays.
  void AddRawArray(int32_t elem_size, const std::vector<double>& values) {
    AppendRaw(&weights_, elem_size, values);
  }
  void AddEncodedArray(int32_t elem_size,
                       const std::vector<double>& values,
                       int32_t a_type = 4,
                       int32_t a_fl = 0) {
    AppendArray(&weights_, mode_, elem_size, values, a_type, a_fl);
  }

  std::string Description() const;
  // The stream, with the check value appended when it is nonzero.
  std::vector<uint8_t> Weights() const;

  char mode() const { return mode_; }

  // One array in the stream's encoding. elem_size is the declared size; a_type and a_fl
  // are used in mode 'A' only. Integers are rounded from the given doubles.
  static void AppendArray(std::vector<uint8_t>* out,
                          char mode,
                          int32_t elem_size,
                          const std::vector<double>& values,
                          int32_t a_type = 4,
                          int32_t a_fl = 0);
  // Raw little-endian values of the given size.
  static void AppendRaw(std::vector<uint8_t>* out,
                        int32_t elem_size,
                        const std::vector<double>& values);

 private:
  char mode_;
  int32_t check_value_;
  std::vector<std::string> inputs_;
  std::vector<std::string> layers_;
  std::vector<uint8_t> weights_;
};

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_NET_BUILDER_H_
