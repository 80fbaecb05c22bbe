// The spatial resampling layers: PoolingLayer ("Pooling", MAX or AVE windows, the output
// size rounded up), PoolingDownLayer ("PoolingDown", the same with the output size rounded
// down) and UpSampleLayer ("UpSampling", doubles height and width by NEAREST copies or by
// LINEAR / BILINEAR interpolation). Init refuses geometry that would divide by zero or
// read outside the bottom, and element types the kernels do not read.
#ifndef ORRERY_NEXEL_LAYERS_POOLING_H_
#define ORRERY_NEXEL_LAYERS_POOLING_H_

#include <memory>
#include <string>
#include <vector>

#include "orrery/nexel/layer.h"

namespace nexel {

class PoolingLayer : public SingleTopLayer {
 public:
  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  // Every batch item; 2 for a top type the kernels do not write.
  int Forward() override;
  void CheckParams() override;

 protected:
  // "<layer> bottom error name = <bottom>".
  void ReportMissingBottom() const override;
  // Output rows (or columns) for a padded extent minus the kernel (span >= 0).
  virtual int64_t OutputSize(int64_t span, int64_t stride) const;

 private:
  template <typename In>
  void MaxToFloat();
  template <typename In>
  void AveToFloat();
  template <typename T>
  void MaxInteger(int32_t lowest);
  template <typename T>
  void AveInteger(int32_t low, int32_t high);
  void MaxFloat();
  void AveFloat();
  template <bool kMax>
  void PoolFloat();
  // Runs op over every window of every batch item: Begin(out), Add(pixel, out) for each
  // position inside the bottom, End(divisor, out) (divisor 0 for a window with no extent
  // inside the bottom's end).
  template <typename In, typename Out, typename Op>
  void EachWindow(Op* op);
  // Window bounds of output row j / column k (the start not clamped, the end clamped to
  // the bottom).
  void Window(int32_t j, int32_t k, int64_t* hs, int64_t* he, int64_t* ws, int64_t* we) const;

  int32_t kernel_h_ = 0, kernel_w_ = 0;
  int32_t stride_h_ = 0, stride_w_ = 0;
  int32_t pad_h_ = 0, pad_w_ = 0;
  int32_t top_type_ = 0, top_fl_ = 0;
  std::string pool_;
  std::vector<int64_t> sums_;
};

class PoolingDownLayer : public PoolingLayer {
 protected:
  int64_t OutputSize(int64_t span, int64_t stride) const override;
};

class UpSampleLayer : public SingleTopLayer {
 public:
  // One output row (or column): the source index and its neighbour's weights, (1 - a, a)
  // for float bottoms and (D, 512 - D) for integer ones.
  struct TableEntry {
    int16_t index = 0;
    float w0 = 1.0f, w1 = 0.0f;
    int16_t d0 = 512, d1 = 0;
  };

  int Parse(const std::string& line) override;
  int Init(StorePtr store) override;
  int Forward() override;

  const std::string& mode() const { return mode_; }
  const std::vector<TableEntry>& row_table() const { return row_table_; }
  const std::vector<TableEntry>& col_table() const { return col_table_; }

 protected:
  // "<layer> bottom error name = <bottom>".
  void ReportMissingBottom() const override;

 private:
  void Nearest();
  template <typename T, typename Combine>
  void EachOutput(Combine combine);
  template <typename T>
  void Interpolate();
  void InterpolateFloat();

  std::string mode_;
  std::vector<TableEntry> row_table_, col_table_;
};

}  // namespace nexel

#endif  // ORRERY_NEXEL_LAYERS_POOLING_H_
