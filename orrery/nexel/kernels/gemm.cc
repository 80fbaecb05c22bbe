// Eigen would put its packed operand blocks on the stack (up to EIGEN_STACK_ALLOCATION_LIMIT)
// or allocate them per product; the product here hands Eigen's kernel blocks carved from
// the caller-provided scratch instead, so a Forward neither grows the caller's stack nor
// allocates.
#include "orrery/nexel/kernels/gemm.h"

#include <Eigen/Core>

namespace nexel {
namespace {

constexpr size_t kAlign = 64;

size_t RoundUp(size_t v) {
  return (v + kAlign - 1) / kAlign * kAlign;
}

uint8_t* AlignUp(uint8_t* p) {
  return reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(p)));
}

// Eigen's cache blocking for a product of these sizes, with its blocks at the given
// addresses (null to only compute the sizes).
class KeptBlocking : public Eigen::internal::level3_blocking<float, float> {
 public:
  // The column-major product computed below: rows x depth times depth x cols.
  KeptBlocking(Eigen::Index rows, Eigen::Index cols, Eigen::Index depth) {
    m_mc = rows;
    m_nc = cols;
    m_kc = depth;
    Eigen::internal::computeProductBlockingSizes<float, float, 1>(m_kc, m_mc, m_nc,
                                                                  Eigen::Index{1});
  }
  size_t BytesA() const { return RoundUp(sizeof(float) * m_kc * m_mc); }
  size_t BytesB() const { return RoundUp(sizeof(float) * m_kc * m_nc); }
  void Place(uint8_t* space) {
    uint8_t* base = AlignUp(space);
    m_blockA = reinterpret_cast<float*>(base);
    m_blockB = reinterpret_cast<float*>(base + BytesA());
  }
};

}  // namespace

Gemm::Gemm() = default;
Gemm::~Gemm() = default;

size_t Gemm::ScratchBytes(int rows, int cols, int depth) {
  if (rows <= 0 || cols <= 0 || depth <= 0)
    return 0;
  // O^T = W x S^T: C x D times D x R.
  KeptBlocking blocking(cols, rows, depth);
  return blocking.BytesA() + blocking.BytesB() + kAlign;
}

void Gemm::RequestScratch(MemStore* store, int64_t before, int rows, int cols, int depth) {
  offset_ = RoundUp(static_cast<size_t>(before));
  scratch_bytes_ = ScratchBytes(rows, cols, depth);
  store->RaiseScratchRequest(static_cast<int64_t>(offset_ + scratch_bytes_));
}

void Gemm::SetScratch(uint8_t* scratch) {
  scratch_ = scratch;
}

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
  if (rows <= 0 || cols <= 0)
    return 0;
  using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  Eigen::Map<RowMajor> out(o, rows, cols);
  if (depth <= 0) {
    out.setZero();
  } else {
    const size_t need = ScratchBytes(rows, cols, depth);
    // The offset follows the latest shapes; the buffer is replaced when they outgrow it.
    uint8_t* space = scratch_ ? scratch_ + offset_ : nullptr;
    if (!space || need > scratch_bytes_) {
      if (need > own_bytes_) {
        own_.reset(static_cast<uint8_t*>(AlignedMalloc(need)));
        own_bytes_ = own_ ? need : 0;
        if (!own_)
          return 0;
      }
      space = own_.get();
    }
    KeptBlocking blocking(cols, rows, depth);
    blocking.Place(space);
    out.setZero();
    // The row-major O (R x C) is the column-major O^T (C x R) = W (C x D, row-major) x S^T
    // (D x R, column-major over S's memory).
    Eigen::internal::general_matrix_matrix_product<Eigen::Index, float, Eigen::RowMajor, false,
                                                   float, Eigen::ColMajor, false, Eigen::ColMajor,
                                                   1>::run(cols, rows, depth, w, depth, s, depth, o,
                                                           1, cols, 1.0f, blocking, nullptr);
  }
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
