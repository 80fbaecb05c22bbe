// The reference of the layers that are not convolutions (normalisation, shape, inner
// product and activation layers): each description line becomes a RefOp that reads its
// arrays from the weight stream at load time and computes its tops in double precision
// from the layers' formulas, with per-element magnitudes for the tolerance. Tests and tools
// only; ReferenceNet drives these in description order beside its convolution steps.
#ifndef ORRERY_NEXEL_TESTKIT_REFERENCE_LAYERS_H_
#define ORRERY_NEXEL_TESTKIT_REFERENCE_LAYERS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/testkit/reference.h"

namespace nexel {
namespace testkit {

class RefOp {
 public:
  virtual ~RefOp() = default;
  // Computes the tops from the bottoms already in *tops.
  virtual void Run(std::map<std::string, RefTensor>* tops) const = 0;
  const std::vector<std::string>& top_names() const { return top_names_; }

 protected:
  std::vector<std::string> top_names_;
};

// The blob of that name as the reference would compute it so far (for its shape), or null.
using RefBlobLookup = std::function<const RefTensor*(const std::string&)>;

// True when the reference handles the keyword through a RefOp.
bool IsRefOpKeyword(const std::string& keyword);

// Builds the op of one description line (tokens, keyword first). mode is the stream's
// encoding (0, 'A' or 'B'); *pos advances past the arrays the op reads. Null, with *error
// set, when the line or its arrays cannot be read.
std::shared_ptr<RefOp> MakeRefOp(const std::vector<std::string>& tokens,
                                 char mode,
                                 const std::vector<uint8_t>& weights,
                                 size_t* pos,
                                 const RefBlobLookup& blob,
                                 std::string* error);

// Pooling geometry as a "Pooling" / "PoolingDown" line gives it.
struct RefPoolParams {
  int32_t kh = 1, kw = 1, sh = 1, sw = 1, ph = 0, pw = 0;
  int32_t top_type = 4, top_fl = 0;
  std::string pool;         // "MAX" or "AVE"; anything else leaves the top at 0
  bool round_down = false;  // "PoolingDown": output size rounded down
};

// Pools the bottom's stored values (fraction length in.fl; an integer top reads a bottom
// of its own element type) into a top of p.top_type: float tops get the raw maximum or the scaled
// average, int8 / int16 tops the integer maximum (int16 moved to p.top_fl, saturated) or the
// rounded, clamped average. A window with nothing inside the bottom averages to 0.
RefTensor RefPooling(const RefTensor& in, const RefPoolParams& p);

// Doubles height and width: "NEAREST" for every batch item; "LINEAR" and "BILINEAR" for
// the first item only (the others stay 0), integer bottoms through the 1/512 weights and a
// floor division by 2^18.
RefTensor RefUpSample(const RefTensor& in, int32_t bottom_type, const std::string& mode);

}  // namespace testkit
}  // namespace nexel

#endif  // ORRERY_NEXEL_TESTKIT_REFERENCE_LAYERS_H_
