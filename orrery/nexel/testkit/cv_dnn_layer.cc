/*
 * Runs one dnn layer or an engine network over the same channel-last float inputs, so that a test
 * can compare the two results. RunDnnLayer gets a one-layer network from DnnLayerNet, feeds it
 * each input through NhwcToNchw and reorders the output back to NHWC; RowMat makes parameter blobs
 * for such layers. RunEngineFloat loads a NetBuilder network, copies the inputs into the engine's
 * blobs and copies the top out. Both return flat NHWC vectors, so equal indices mean the same
 * element.
 */
#include "orrery/nexel/testkit/cv_dnn_layer.h"

#include <cstring>

#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace testkit {

std::vector<float> UniformFloats(size_t n, float low, float high, std::mt19937* gen) {
  std::uniform_real_distribution<float> d(low, high);
  std::vector<float> out(n);
  for (float& v : out)
    v = d(*gen);
  return out;
}

cv::Mat RowMat(const std::vector<float>& v) {
  cv::Mat m(1, static_cast<int>(v.size()), CV_32F);
  std::memcpy(m.ptr<float>(), v.data(), v.size() * sizeof(float));
  return m;
}

// Moves the channel from the fastest index to the slowest within an image. With h = 2, w = 3, c =
// 4, row 1, column 0, channel 1 goes from index (1 x 3 + 0) x 4 + 1 = 13 to (1 x 2 + 1) x 3 + 0 =
// 9.
cv::Mat NhwcToNchw(const std::vector<float>& in, int num, int h, int w, int c) {
  int shape[] = {num, c, h, w};
  cv::Mat blob(4, shape, CV_32F);
  float* bd = blob.ptr<float>();
  for (int b = 0; b < num; ++b)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k)
          bd[((b * c + k) * h + y) * w + x] = in[((b * h + y) * w + x) * c + k];
  return blob;
}

cv::dnn::Net DnnLayerNet(cv::dnn::LayerParams lp,
                         const std::string& type,
                         size_t inputs,
                         std::vector<cv::String>* names) {
  cv::dnn::Net net;
  lp.name = "l";
  lp.type = type;
  names->clear();
  for (size_t i = 0; i < inputs; ++i)
    names->push_back("in" + std::to_string(i));
  // The names label the outputs of layer 0, the network's input layer; connect below pairs them
  // with the layer's inputs by index, so both must keep the same order.
  net.setInputsNames(*names);
  const int id = net.addLayer(lp.name, lp.type, lp);
  for (size_t i = 0; i < inputs; ++i)
    net.connect(0, static_cast<int>(i), id, static_cast<int>(i));
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

std::vector<float> RunDnnLayer(cv::dnn::LayerParams lp,
                               const std::string& type,
                               const std::vector<std::vector<float>>& ins,
                               const std::vector<int>& channels,
                               int num,
                               int h,
                               int w) {
  std::vector<cv::String> names;
  cv::dnn::Net net = DnnLayerNet(lp, type, ins.size(), &names);
  for (size_t i = 0; i < ins.size(); ++i)
    net.setInput(NhwcToNchw(ins[i], num, h, w, channels[i]), names[i]);
  cv::Mat out = net.forward("l");
  const int on = out.size[0];
  const int oc = out.size[1];
  const int oh = out.dims > 2 ? out.size[2] : 1;
  const int ow = out.dims > 3 ? out.size[3] : 1;
  const float* od = out.ptr<float>();
  std::vector<float> result(static_cast<size_t>(on) * oh * ow * oc);
  for (int b = 0; b < on; ++b)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        for (int k = 0; k < oc; ++k)
          result[((b * oh + y) * ow + x) * oc + k] = od[((b * oc + k) * oh + y) * ow + x];
  return result;
}

std::vector<float> RunEngineFloat(const NetBuilder& net,
                                  const std::string& top,
                                  const std::vector<std::vector<float>>& ins,
                                  const std::vector<std::string>& input_names) {
  Thrustor t;
  const std::vector<uint8_t> weights = net.Weights();
  // data() of an empty vector may be null, so a network without weights passes this byte's address
  // with size 0.
  static const uint8_t kEmpty = 0;
  if (t.Init(net.Description(), weights.empty() ? &kEmpty : weights.data(), weights.size(),
             {top}) != 0)
    return {};
  for (size_t i = 0; i < ins.size() && i < input_names.size(); ++i) {
    BlobView view = t.GetOutput(input_names[i]);
    // Checked before the copy below, which would otherwise run past the blob or read integers as
    // floats.
    const size_t count = static_cast<size_t>(view.num) * view.height * view.width * view.channel;
    if (!view.data || view.type != 4 || count != ins[i].size())
      return {};
    std::memcpy(view.data, ins[i].data(), count * sizeof(float));
  }
  if (t.Forward() != 0)
    return {};
  BlobView out = t.GetOutput(top);
  if (!out.data || out.type != 4)
    return {};
  const float* p = static_cast<const float*>(out.data);
  return std::vector<float>(
      p, p + static_cast<size_t>(out.num) * out.height * out.width * out.channel);
}

}  // namespace testkit
}  // namespace nexel
