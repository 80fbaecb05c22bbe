// ReferenceNet (tests and tools only): a plain double-precision interpreter of network
// descriptions and weight streams, written straight from the layers' formulas (including
// their fixed-point rescale and rounding rules) and independent of the engine's code. It
// yields every top with, per element, the sum of the magnitudes of its terms, each term's
// magnitude propagated from the network's inputs (a product's term counts its input's
// magnitude times |weight|), so results can be compared within |diff| <= 1e-5 x
// sum|terms| + 1e-6 and an error within tolerance in one layer does not fail the next.
#ifndef ORRERY_NEXEL_TESTKIT_REFERENCE_H_
#define ORRERY_NEXEL_TESTKIT_REFERENCE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nexel {
namespace testkit {

class RefOp;

struct RefTensor {
  int32_t n = 0, h = 0, w = 0, c = 0;
  int32_t fl = 0;
  int32_t requested_type = 0;  // as the engine's GetOutput would deliver it (0 = float)
  std::vector<double> v;
  std::vector<double> mag;  // sum of |terms| per element
  size_t size() const { return v.size(); }
};

struct RefInput {
  std::string name;  // the blob name the caller writes ("data" for a single input)
  int32_t n = 0, h = 0, w = 0, c = 0, type = 4, fl = 0, ref_fl = 0;
};

// Convolution geometry and arrays as the reference computes with them.
struct RefConvParams {
  int32_t m = 0, kh = 0, kw = 0, sh = 1, sw = 1;
  int32_t pt = 0, pb = 0, pl = 0, pr = 0;
  int32_t dh = 1, dw = 1;  // dilation (per-channel layers)
  bool relu = false;
  std::vector<double> weights;  // m x (kh, kw, c)
  std::vector<double> bias;     // m values (already aligned for integer layers)
};

// out = conv(in) + bias, relu when asked; mag gets sum mag(in) x |w| + |bias|.
RefTensor RefConvolution(const RefTensor& in, const RefConvParams& p);

// Per-channel convolution: weights tap-major (t x C + c), extent kh + 2 x dh - 2 when dilated
// (dh > 1), taps at multiples of the dilation. When rescale is set, (x + 2^(s+1)) x 2^s is
// applied before the relu.
RefTensor RefDepthwise(const RefTensor& in, const RefConvParams& p, bool rescale, int shift);

class ReferenceNet {
 public:
  // False with a reason when the description is outside what the reference knows.
  bool Load(const std::string& description,
            const std::vector<uint8_t>& weights,
            std::string* error);
  // inputs: the values the caller writes into each input (integers for int8/int16).
  void Run(const std::map<std::string, std::vector<double>>& inputs);

  const std::vector<RefInput>& inputs() const { return inputs_; }
  // Layer names in description order (inputs excluded) and their top blobs.
  const std::vector<std::string>& layer_names() const { return layer_names_; }
  const std::map<std::string, RefTensor>& tops() const { return tops_; }

 private:
  struct Step {
    std::shared_ptr<RefOp> op;  // the layers that are not convolutions
    std::string keyword, name, bottom, top;
    RefConvParams conv;
    bool integer = false;  // integer weights: bias alignment and rescale
    int32_t weight_fl = 0, bias_fl = 0, top_fl = 0, bias_raw_type = 4;
    std::vector<double> raw_bias;
    int32_t top_type = 4;
    bool float_variant = false;
    bool depthwise = false;
  };
  // Replaces every top with the input tensors made from values.
  void SetInputs(const std::map<std::string, std::vector<double>>& values);
  // Runs steps first .. end over the tops computed so far.
  void RunSteps(size_t first);
  // Runs the layers without weights and the inner product; false for convolutions.
  bool RunOther(const Step& st);

  // The blob as computed by the steps loaded so far (run on zero inputs), for the shapes
  // the next step needs; null when no step makes it.
  const RefTensor* BlobSoFar(const std::string& name);

  size_t steps_run_ = static_cast<size_t>(-1);
  std::vector<RefInput> inputs_;
  std::vector<Step> steps_;
  std::vector<std::string> layer_names_;
  std::map<std::string, RefTensor> tops_;
};

// Seeded input values for an input: integers in the int8 / int16 (+-2047) range, floats in
// [-1, 1].
std::vector<double> SeededInput(const RefInput& input, uint32_t seed);

// Compares engine floats with the reference; returns the number of elements out of
// tolerance and describes the first in *first.
size_t CountMismatches(const float* got, const RefTensor& want, std::string* first);

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_REFERENCE_H_
