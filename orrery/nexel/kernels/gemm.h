// Float matrix product and channel-wise multiply-accumulate shared by the weighted layers.
// Matrices are row-major arrays taken from blobs:
//   S (source) R x D, W (weights) C x D, bias C, O (output) R x C;  O = S x W^T (+ bias).
#ifndef ORRERY_NEXEL_KERNELS_GEMM_H_
#define ORRERY_NEXEL_KERNELS_GEMM_H_

#include <cstddef>
#include <cstdint>

#include "orrery/nexel/mem_store.h"

namespace nexel {

class Gemm {
 public:
  Gemm();
  ~Gemm();

  // Bytes of temporary space a product of these sizes packs its operands into.
  static size_t ScratchBytes(int rows, int cols, int depth);
  // Asks the network's shared scratch buffer for room for products of these sizes, after
  // the first `before` bytes, which the calling layer keeps for itself (its patch matrix).
  // Layers call it from Init, for every shape they will multiply.
  void RequestScratch(MemStore* store, int64_t before, int rows, int cols, int depth);
  // Takes the product's part of the scratch buffer the layer is handed after each plan.
  void SetScratch(uint8_t* scratch);

  // O = S x W^T, then + bias[c] when bias is set, then max(., 0) when relu is set. The
  // shift and narrow arguments are accepted for callers of the integer products and not
  // used. Returns 0. Writes O directly; the packed operands go to the scratch space (a
  // product larger than it, which the layers' Init rules out, gets a kept buffer of its own),
  // never to the caller's stack.
  int ProductFloat(const float* w,
                   const float* bias,
                   const float* s,
                   float* o,
                   int rows,
                   int cols,
                   int depth,
                   bool bias_flag,
                   bool relu,
                   int shift = 0,
                   bool narrow = false);

 private:
  size_t offset_ = 0;
  uint8_t* scratch_ = nullptr;  // the start of the shared buffer
  size_t scratch_bytes_ = 0;
  AlignedBuffer own_;
  size_t own_bytes_ = 0;
};

// acc[i] += a[i] x b[i] for i < n.
void MacFloat(const float* a, const float* b, float* acc, int n);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_GEMM_H_
