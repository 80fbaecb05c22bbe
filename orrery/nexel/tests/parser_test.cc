/*
 * Feeds text network descriptions and byte streams of weights to NetGraph::ParseConfig and checks
 * the return value, the exact text printed and what the graph and the store record afterwards. Net
 * joins a header, an input line and a layer line, ConvWeights supplies matching zero bytes, and
 * Parse runs the parser on both with stdout captured. Two further tests go past parsing. One
 * drives a DataLayer by hand through Parse, Init, SetTopData and Forward to check how integer
 * inputs become floats, and the other loads a whole network through Thrustor to check how a bias
 * is scaled at load time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orrery/nexel/layers/convolution.h"
#include "orrery/nexel/layers/data.h"
#include "orrery/nexel/net_graph.h"
#include "orrery/nexel/net_impl.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

using testkit::ConvSpec;
using testkit::NetBuilder;

// Keeps the store, graph and layers of one run together, so that a test can still inspect them
// after Parse has returned, whether or not parsing succeeded.
struct ParseOutcome {
  bool ok;
  std::string out;  // what the parser printed
  std::shared_ptr<MemStore> store;
  std::shared_ptr<NetGraph> graph;
  std::vector<std::shared_ptr<Layer>> layers;
};

// Stdout is captured around ParseConfig alone, so out holds just the parser's messages. The store
// goes in by address and is read back from r afterwards.
ParseOutcome Parse(const std::string& text, const std::vector<uint8_t>& weights) {
  ParseOutcome r;
  r.store = std::make_shared<MemStore>();
  r.graph = std::make_shared<NetGraph>();
  testing::internal::CaptureStdout();
  r.ok = r.graph->ParseConfig(text, weights.data(), weights.size(), &r.layers, &r.store, {});
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// One float convolution "c1" with 2 kernels of 1x1 over 8 channels: 16 weights, 2 biases.
std::vector<uint8_t> ConvWeights(size_t floats = 18) {
  // Four bytes per float: the default 18 gives 72 bytes, exactly what kConvLine consumes. Passing
  // 17 leaves the stream one bias short.
  std::vector<uint8_t> w(floats * 4, 0);
  return w;
}

// After the name come the kernel count, then height and width pairs for kernel, stride and pad.
// The 1 that follows the pads switches the bias on, and the three "4 0" pairs give type and
// fraction length of weights, bias and top. The last two words are the bottom and the top.
const char kConvLine[] = "Convolution c1 2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c1\n";

// The argument order differs from the text order: the input line is the third argument but lands
// between the header and the layer line.
std::string Net(const std::string& header,
                const std::string& layer = kConvLine,
                const std::string& input = "data 1 4 4 8 4 0 0\n") {
  return header + input + layer;
}

TEST(ParseConfigTest, FailuresPrintTheirMessages) {
  // 52 visible characters plus 260 spaces make 312, so the line is well formed but too long. The
  // parser is expected to echo its first 256 characters.
  const std::string long_line =
      "Convolution c1 2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c1" + std::string(260, ' ') + "\n";
  // Each case reaches one particular check, so the rest of its input has to pass the earlier ones.
  // The count 4294967297 is 2^32 + 1, which a 32-bit wrap would turn into the valid count 1. The
  // 5x5 kernel case brings 52 floats (2 x 25 weights and 2 biases), so that the kernel size is
  // what fails and not the length of the stream.
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint8_t> weights;
    // The echoed config line still carries its own newline and the message adds another, hence the
    // double line end in many entries. Empty text and the cut 256-character prefix have none of
    // their own and end in one.
    std::string printed;
  } cases[] = {
      {"zero layers", "1 0 0\ndata 1 4 4 8 4 0 0\n", ConvWeights(), "config error!!! 1 0 0\n\n"},
      {"empty text", "", ConvWeights(), "config error!!! \n"},
      {"negative count", Net("1 -1 0\n"), ConvWeights(), "config error!!! 1 -1 0\n\n"},
      {"count beyond 32 bits", Net("1 4294967297 0\n"), ConvWeights(),
       "config error!!! 1 4294967297 0\n\n"},
      {"more layers than lines could hold", Net("1 1000 0\n"), ConvWeights(),
       "config error!!! 1 1000 0\n\n"},
      {"lower-case keyword",
       Net("1 1 0\n", "convolution c1 2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c1\n"), ConvWeights(),
       "Layer not implemented convolution c1 2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c1\n\n"},
      {"DataV2 on a layer line", Net("1 1 0\n", "DataV2 x 1 1 1 1 4 0 0\n"), ConvWeights(),
       "Layer not implemented DataV2 x 1 1 1 1 4 0 0\n\n"},
      {"check value missing", Net("1 1 1234\n"), ConvWeights(), "weight not match net !!!\n"},
      {"missing bottom", Net("1 1 0\n", "Convolution c1 2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 img c1\n"),
       ConvWeights(), "c1 can not find layer name = img !!!\n"},
      {"weights end early", Net("1 1 0\n"), ConvWeights(17),
       "c1 parameters error in weights within the weight stream\n"},
      {"zero stride", Net("1 1 0\n", "Convolution c1 2 1 1 0 1 0 0 1 0 4 0 4 0 4 0 data c1\n"),
       ConvWeights(), "c1 parameters error in stride_h_ >= 1 && stride_w_ >= 1\n"},
      {"kernel larger than input",
       Net("1 1 0\n", "Convolution c1 2 5 5 1 1 0 0 1 0 4 0 4 0 4 0 data c1\n",
           "data 1 4 4 1 4 0 0\n"),
       ConvWeights(52), "c1 parameters error in kernel no larger than the padded bottom\n"},
      {"negative kernel count",
       Net("1 1 0\n", "Convolution c1 -2 1 1 1 1 0 0 1 0 4 0 4 0 4 0 data c1\n"), ConvWeights(),
       "c1 parameters error in num_kernel_ >= 1\n"},
      {"line cut short", Net("1 1 0\n", "Convolution c1 2\n"), ConvWeights(),
       "ERROR!! layer_name top_name should same c1, !!\nc1 can not find layer name =  !!!\n"},
      {"over-long line", Net("1 1 0\n", long_line), ConvWeights(),
       "config error!!! " + long_line.substr(0, 256) + "\n"},
      {"input of type 3", Net("1 1 0\n", kConvLine, "data 1 4 4 8 3 0 0\n"), ConvWeights(),
       "data parameters error in type == 1 || type == 2 || type == 4\n"},
      {"input shift negative", Net("1 1 0\n", kConvLine, "data 1 4 4 8 1 2 5\n"), ConvWeights(),
       "data parameters error in 0 <= fl - reference fl <= 31\n"},
      {"input too large", Net("1 1 0\n", kConvLine, "data 1 100000 100000 8 4 0 0\n"),
       ConvWeights(),
       "data parameters error in num, height, width and channel must be positive and fit in "
       "memory\n"},
      {"float weights, int8 bias",
       Net("1 1 0\n", "Convolution c1 2 1 1 1 1 0 0 1 0 4 0 1 0 4 0 data c1\n"), ConvWeights(),
       "c1 parameters error in bias_type_ == 4 with float weights\n"},
      {"mode A delivers floats for declared int8",
       Net("A\n1 1 0\n", "Convolution c1 2 1 1 1 1 0 0 0 0 1 0 4 0 4 0 data c1\n"),
       [] {
         // With bytes 1 to 3 cleared, the leading four bytes read as a little-endian 1, while the
         // other 24 bytes keep the value 1.
         std::vector<uint8_t> w(28, 1);
         w[1] = w[2] = w[3] = 0;
         return w;
       }(),
       "c1 parameters error in weight encoding delivers the declared weight type\n"},
  };
  // The whole output is compared, so an extra or repeated message fails a case just as a missing
  // one does.
  for (const Case& c : cases) {
    ParseOutcome r = Parse(c.text, c.weights);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.out, c.printed) << c.name;
  }
}

// Covers the optional first line that selects the weight encoding and the last header number, the
// check value. A check value other than 0 must be matched by four little-endian bytes after the
// weights: D2 04 00 00 is 0x04D2 = 1234, while D3 makes it 1235 and parsing fails.
TEST(ParseConfigTest, ModeLinesAndCheckValues) {
  struct Case {
    const char* name;
    std::string header;
    int mode;
    std::vector<uint8_t> tail;
    bool ok;
  } cases[] = {
      {"no mode line", "1 1 0\n", 0, {}, true},
      {"mode C is raw", "Cxyz\n1 1 0\n", 0, {}, true},
      {"mode A", "A\n1 1 0\n", 'A', {}, true},
      {"check 0 ignores trailing bytes", "1 1 0\n", 0, {9, 9, 9}, true},
      {"check 1234 present", "1 1 1234\n", 0, {0xD2, 0x04, 0, 0}, true},
      {"check 1234 wrong", "1 1 1234\n", 0, {0xD3, 0x04, 0, 0}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> weights;
    std::string layer = kConvLine;
    if (c.mode == 'A') {
      // In mode A the 16 weights are preceded by a four-byte word, but the bias follows without
      // one: 4 + 64 + 8 = 76 bytes.
      weights = {4, 0, 0, 0};
      weights.resize(4 + 16 * 4, 0);
      weights.resize(weights.size() + 8, 0);  // raw float bias
    } else {
      weights = ConvWeights();
    }
    // The tail goes behind the last layer's weights, where the check value is looked for.
    weights.insert(weights.end(), c.tail.begin(), c.tail.end());
    ParseOutcome r = Parse(Net(c.header, layer), weights);
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.out;
    EXPECT_EQ(r.store->weight_mode(), c.mode) << c.name;
    if (c.ok) {
      // Neither the check value nor ignored trailing bytes count as weight bytes: the raw cases
      // report 72 even when 75 or 76 bytes were passed.
      EXPECT_EQ(r.graph->weight_bytes(), c.mode == 'A' ? 76u : 72u) << c.name;
    }
  }
}

// The header counts three layers without the input, yet the input takes index 0 in the graph, so
// c1, c2 and c3 are 1, 2 and 3.
TEST(ParseConfigTest, GraphRecordsNamesProducersAndBottoms) {
  std::string text = "1 3 0\ndata 1 4 4 8 4 0 0\n" + std::string(kConvLine) +
                     "Convolution c2 8 1 1 1 1 0 0 0 0 4 0 4 0 4 0 c1 c2\n"
                     "Convolution c3 8 1 1 1 1 0 0 0 0 4 0 4 0 4 0 c1 c2\n";
  // c2 and c3 both read the two channels of c1 and need 8 x 2 = 16 weights each, so the stream is
  // longer than needed. Check value 0 lets the rest pass.
  std::vector<uint8_t> weights((18 + 16 + 64) * 4, 0);
  ParseOutcome r = Parse(text, weights);
  ASSERT_TRUE(r.ok) << r.out;
  // The third line's top name differs from its layer name and is replaced by it.
  EXPECT_EQ(r.out, "ERROR!! layer_name top_name should same c3, c2!!\n");
  EXPECT_EQ(r.graph->layer_names(), (std::vector<std::string>{"data", "c1", "c2", "c3"}));
  EXPECT_EQ(r.graph->producers().at("data"), 0);
  EXPECT_EQ(r.graph->producers().at("c3"), 3);
  EXPECT_EQ(r.graph->bottoms()[2], (std::vector<std::string>{"c1"}));
  EXPECT_EQ(r.graph->input_count(), 1);
  EXPECT_NE(r.store->FindParam("c1_weight_blob"), nullptr);
  EXPECT_NE(r.store->FindParam("c1_bias_blob"), nullptr);
  EXPECT_EQ(r.store->FindParam("c2_bias_blob"), nullptr);  // no bias: not registered
}

// ConvolutionV2 may name its top differently from its layer, so two layers can both produce "t".
// The producer map keeps one entry per name and ends with index 2, the later layer, even though
// that layer itself reads the earlier "t". Code that needs the producer seen by a particular
// reader can't take it from this final map.
TEST(ParseConfigTest, LaterTopWithTheSameNameTakesTheProducerEntry) {
  std::string text =
      "1 2 0\ndata 1 4 4 8 4 0 0\n"
      "ConvolutionV2 v c1 8 1 1 1 1 0 0 0 0 0 0 4 0 4 0 4 0 data t\n"
      "ConvolutionV2 v c2 8 1 1 1 1 0 0 0 0 0 0 4 0 4 0 4 0 t t\n";
  std::vector<uint8_t> weights(128 * 4, 0);
  ParseOutcome r = Parse(text, weights);
  ASSERT_TRUE(r.ok) << r.out;
  EXPECT_EQ(r.graph->producers().at("t"), 2);
}

// One input line with the values written into the input window and the floats expected after
// Forward. An empty raw list marks a float input, for which expected serves as the input too.
struct DataCase {
  const char* name;
  std::string line;
  int inputs;
  std::vector<int32_t> raw;  // what the caller writes
  std::vector<float> expected;
  // The fraction length the top reports after Init: the input's own for a data line, but the
  // reference one for DataV2.
  int32_t fl;
};

// A data line shifts integers left by fl minus reference fl: with 8 and 6 the shift is 2, so 3
// becomes 12 and -5 becomes -20. Without a reference, and for DataV2, the integers are converted
// to float unshifted.
TEST(DataLayerTest, ConvertsIntegerInputs) {
  const DataCase cases[] = {
      {"int8, fl 7, reference 7", "data 1 1 1 3 1 7 7", 1, {-3, 5, 127}, {-3, 5, 127}, 7},
      {"int16, fl 8, reference 6", "data 1 1 1 2 2 8 6", 1, {3, -5}, {12, -20}, 8},
      {"no reference fl: no shift", "data 1 1 1 2 2 8", 1, {3, -5}, {3, -5}, 8},
      {"DataV2 int8 takes the reference fl", "DataV2 img 1 1 1 2 1 3 5", 1, {4, -4}, {4, -4}, 5},
      {"float untouched", "data 1 1 1 2 4 0 0", 1, {}, {1.5f, -2.25f}, 0},
  };
  for (const DataCase& c : cases) {
    auto store = std::make_shared<MemStore>();
    std::unique_ptr<DataLayer> layer = c.line.rfind("DataV2", 0) == 0
                                           ? std::make_unique<DataV2Layer>()
                                           : std::make_unique<DataLayer>();
    ASSERT_EQ(layer->Parse(c.line), 0) << c.name;
    ASSERT_EQ(layer->Init(&store), 0) << c.name;
    Blob* top = layer->top();
    EXPECT_EQ(top->Fl(), c.fl) << c.name;
    // The window is supplied by the caller and needs kBlobSlack bytes beyond the top's own size.
    // It can be sized only once the top is known, and must be attached before Forward.
    std::vector<uint8_t> window(top->ByteSize() + kBlobSlack);
    layer->SetTopData(window.data());
    for (size_t i = 0; i < c.raw.size(); ++i) {
      if (layer->declared_type() == 1)
        reinterpret_cast<int8_t*>(window.data())[i] = static_cast<int8_t>(c.raw[i]);
      else
        reinterpret_cast<int16_t*>(window.data())[i] = static_cast<int16_t>(c.raw[i]);
    }
    if (c.raw.empty())
      std::memcpy(window.data(), c.expected.data(), c.expected.size() * 4);
    layer->Forward();
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(top->FloatData()[i], c.expected[i]) << c.name << " " << i;
  }
}

// Weight fl 4 plus bottom fl 3 gives an accumulator fl of 7, and a bias must have that fl before
// it can be added. From fl 3, 5 becomes 5 * 16 = 80. From fl 9, (7 + 2) >> 2 = 2 and (-7 + 2) >> 2
// = -2, so the right shift rounds downwards and does not truncate towards zero. At fl 7 the value
// 9 passes unchanged.
TEST(ConvolutionLoadTest, BiasAlignedToTheAccumulator) {
  // int16 weights with weight fl 4, bias fl 3, bottom fl 3: the bias is shifted left by 4.
  // With bias fl 9 it is shifted right by 2 after adding 2.
  struct Case {
    int32_t bias_fl;
    int32_t bias;
    float expected;
  } cases[] = {{3, 5, 80.0f}, {3, -5, -80.0f}, {9, 7, 2.0f}, {9, -7, -2.0f}, {7, 9, 9.0f}};
  for (const Case& c : cases) {
    NetBuilder net;
    net.AddInput("data", 1, 2, 2, 1, 2, 3, 0);
    ConvSpec s;
    s.name = "c1";
    s.bottom = "data";
    s.weight_type = 2;
    s.weight_fl = 4;
    s.bias_type = 2;
    s.bias_fl = c.bias_fl;
    s.top_type = 2;
    s.weights = {1};
    s.bias_values = {static_cast<double>(c.bias)};
    net.AddConv(s);
    Thrustor t;
    auto w = net.Weights();
    testing::internal::CaptureStdout();
    ASSERT_EQ(t.Init(net.Description(), w.data(), w.size(), {"c1"}), 0);
    testing::internal::GetCapturedStdout();
    Blob* bias = t.impl()->store_->FindParam("c1_bias_blob");
    ASSERT_NE(bias, nullptr);
    // The bias was declared int16 but is stored as float after loading, already in the
    // accumulator's scale, so no Forward is needed to see it.
    EXPECT_EQ(bias->FloatData()[0], c.expected) << c.bias_fl << " " << c.bias;
  }
}

}  // namespace
}  // namespace nexel
