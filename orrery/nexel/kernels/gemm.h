// Float matrix product and channel-wise multiply-accumulate shared by the weighted layers.
// Matrices are row-major arrays taken from blobs:
//   S (source) R x D, W (weights) C x D, bias C, O (output) R x C;  O = S x W^T (+ bias).
#ifndef ORRERY_NEXEL_KERNELS_GEMM_H_
#define ORRERY_NEXEL_KERNELS_GEMM_H_

namespace nexel {

class Gemm {
 public:
  // O = S x W^T, then + bias[c] when bias is set, then max(., 0) when relu is set. The
  // shift and narrow arguments are accepted for callers of the integer products and not
  // used. Returns 0. Writes O directly and allocates nothing on the heap.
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
};

// acc[i] += a[i] x b[i] for i < n.
void MacFloat(const float* a, const float* b, float* acc, int n);

}  // namespace nexel

#endif  // ORRERY_NEXEL_KERNELS_GEMM_H_
