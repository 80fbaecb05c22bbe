/*
 * Maps the layer keyword of a network description to a table row that holds a factory for the
 * matching class. A lookup returns the row, and calling its factory creates the layer. The table
 * is constant, so lookups change no state.
 */
#include "orrery/nexel/layer_registry.h"

#include "orrery/nexel/layers/activation.h"
#include "orrery/nexel/layers/convolution.h"
#include "orrery/nexel/layers/convolution_v2.h"
#include "orrery/nexel/layers/depthwise_separable_convolution.h"
#include "orrery/nexel/layers/elementwise.h"
#include "orrery/nexel/layers/inner_product.h"
#include "orrery/nexel/layers/normalization.h"
#include "orrery/nexel/layers/pooling.h"
#include "orrery/nexel/layers/shape.h"

namespace nexel {
namespace {

// Each call makes a separate layer, returned as a pointer to the base class. T must derive from
// Layer and be default-constructible. Construction also settles the layer's vector width, so the
// moment of the call matters.
template <typename T>
std::shared_ptr<Layer> Make() {
  return std::make_shared<T>();
}

const LayerKind kLayerKinds[] = {
    {"Convolution", &Make<ConvolutionLayer>, true},
    {"ConvolutionFloat", &Make<ConvolutionFloatLayer>, true},
    {"ConvolutionV2", &Make<ConvolutionV2Layer>, true},
    {"DepthwiseSeparableConvolution", &Make<DepthwiseSeparableConvolutionLayer>, true},
    {"DepthwiseSeparableConvolutionV2", &Make<DepthwiseV2Layer>, true},
    {"DilationSeparableConvolution", &Make<DilationSeparableConvolutionLayer>, true},
    {"Normalization", &Make<NormalizationLayer>, false},
    {"SymMean", &Make<SymMeanLayer>, false},
    {"InstanceNorm", &Make<InstanceNormLayer>, true},
    {"BatchNormalization", &Make<BNLayer>, true},
    {"Concat", &Make<ConcatLayer>, false},
    {"Slice", &Make<SliceLayer>, false},
    {"Shuffle", &Make<ShuffleLayer>, false},
    {"ShuffleNet", &Make<ShuffleNetLayer>, false},
    {"Flatten", &Make<FlattenLayer>, false},
    {"Crop", &Make<CropLayer>, false},
    {"Reshape", &Make<ReshapeLayer>, false},
    {"InnerProduct", &Make<InnerProductLayer>, true},
    {"Softmax", &Make<SoftmaxLayer>, false},
    {"Sigmoid", &Make<SigmoidLayer>, false},
    {"Tanh", &Make<TanhLayer>, false},
    {"Eltwise", &Make<EltwiseLayer>, false},
    {"EltwiseProd", &Make<EltwiseProdLayer>, false},
    {"Fusion", &Make<FusionLayer>, false},
    {"SEScale", &Make<SEScaleLayer>, false},
    {"MatrixMul", &Make<MatrixMulLayer>, false},
    {"Pooling", &Make<PoolingLayer>, false},
    {"PoolingDown", &Make<PoolingDownLayer>, false},
    {"UpSampling", &Make<UpSampleLayer>, false},
};

}  // namespace

// The whole keyword must match, case included, so "ConvolutionV2" passes over the "Convolution"
// row and is found at its own. The first match wins, which would hide a later row with the same
// keyword. The result points into the static table: it stays valid while the program runs and must
// not be freed. An unknown or empty keyword gives null, which the caller has to check before using
// the factory.
const LayerKind* FindLayerKind(const std::string& keyword) {
  for (const LayerKind& kind : kLayerKinds) {
    if (keyword == kind.keyword)
      return &kind;
  }
  return nullptr;
}

}  // namespace nexel
