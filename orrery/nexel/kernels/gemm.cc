// Eigen packs its operands into blocks sized for the caches; blocks up to this size live
// on the stack, so a product never touches the heap during inference.
#define EIGEN_STACK_ALLOCATION_LIMIT (4 << 20)

#include "orrery/nexel/kernels/gemm.h"

#include <Eigen/Core>

namespace nexel {

int Gemm::ProductFloat(const float* w,
                       const float* bias,
                       const float* s,
                       float* o,
                       int rows,
                       int cols,
                       int depth,
                       bool bias_flag,
                       bool relu,
                       int shift,
                       bool narrow) {
  using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  using ColMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
  Eigen::Map<const RowMajor> src(s, rows, depth);
  // W is C x D row-major, that is D x C column-major over the same memory.
  Eigen::Map<const ColMajor> wt(w, depth, cols);
  Eigen::Map<RowMajor> out(o, rows, cols);
  out.noalias() = src * wt;
  if (bias_flag) {
    Eigen::Map<const Eigen::RowVectorXf> b(bias, cols);
    out.rowwise() += b;
  }
  if (relu)
    out = out.cwiseMax(0.0f);
  return 0;
}

void MacFloat(const float* a, const float* b, float* acc, int n) {
  for (int i = 0; i < n; ++i)
    acc[i] += a[i] * b[i];
}

}  // namespace nexel
