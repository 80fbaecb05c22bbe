/*
 * Dispatches a layer line to the first op family that claims its keyword; the keyword test is a
 * separate list, so a new layer needs both its name there and a factory that accepts it.
 */
#include "orrery/nexel/testkit/reference_layers.h"

#include "orrery/nexel/testkit/reference_ops.h"

namespace nexel {
namespace testkit {

bool IsRefOpKeyword(const std::string& keyword) {
  static const char* const kKeywords[] = {
      "Normalization", "SymMean",     "InstanceNorm", "BatchNormalization",
      "Concat",        "Slice",       "Shuffle",      "ShuffleNet",
      "Flatten",       "Crop",        "Reshape",      "Eltwise",
      "EltwiseProd",   "Fusion",      "SEScale",      "MatrixMul",
      "Pooling",       "PoolingDown", "UpSampling"};
  for (const char* k : kKeywords) {
    if (keyword == k)
      return true;
  }
  return false;
}
// The caller must pass an empty *error, since leftover text would make the first family's result
// be discarded.
std::shared_ptr<RefOp> MakeRefOp(const Tokens& t,
                                 char mode,
                                 const std::vector<uint8_t>& weights,
                                 size_t* pos,
                                 const RefBlobLookup& blob,
                                 std::string* error) {
  static const RefOpFactory kFamilies[] = {MakeNormRefOp, MakeShapeRefOp, MakeElementwiseRefOp,
                                           MakePoolingRefOp};
  for (RefOpFactory make : kFamilies) {
    std::shared_ptr<RefOp> op = make(t, mode, weights, pos, blob, error);
    // Checked before op because a factory can return an op and still set *error, as Eltwise does
    // with an unknown bottom; null with no error means the next family is tried.
    if (!error->empty())
      return nullptr;
    if (op)
      return op;
  }
  *error = "layer the reference does not know: " + Word(t, 0);
  return nullptr;
}

}  // namespace testkit
}  // namespace nexel
