// Inference on a thread with a small stack: the products' temporaries live in the
// network's heap scratch buffer, never on the caller's stack.
#include <pthread.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "orrery/nexel/kernels/cpu_features.h"
#include "orrery/nexel/testkit/net_builder.h"
#include "orrery/nexel/testkit/run_check.h"
#include "orrery/nexel/thrustor.h"

namespace nexel {
namespace {

// Runs fn on a new thread with a stack of the given size and waits for it.
bool RunOnStack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto* task = new std::function<void()>(fn);
  const int created = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* f = static_cast<std::function<void()>*>(arg);
        (*f)();
        delete f;
        return nullptr;
      },
      task);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    delete task;
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

std::vector<float> ForwardOnce(Thrustor* engine, const std::vector<float>& input) {
  BlobView in = engine->GetOutput("data");
  std::memcpy(in.data, input.data(), input.size() * sizeof(float));
  engine->Forward();
  BlobView out = engine->GetOutput("c1");
  const float* p = static_cast<const float*>(out.data);
  return std::vector<float>(p, p + size_t{1} * out.height * out.width * out.channel);
}

TEST(ThreadStackTest, LargeProductsRunOnA256KiBStack) {
  struct Case {
    int h, w, c, m, k;
  } cases[] = {{16, 22, 256, 250, 3}, {11, 8, 1024, 1002, 1}};
  // Lifts the limit again however the loop ends.
  struct Limit {
    ~Limit() { LimitKernelsToBaseline(false); }
  } limit;
  for (bool baseline : {false, true}) {
    // The baseline kernels send these channel counts to the general matrix product.
    LimitKernelsToBaseline(baseline);
    for (const Case& c : cases) {
      testkit::NetBuilder net;
      net.AddInput("data", 1, c.h, c.w, c.c, 4, 0, 0);
      testkit::ConvSpec s;
      s.name = "c1";
      s.bottom = "data";
      s.num_kernel = c.m;
      s.kernel_h = s.kernel_w = c.k;
      s.pad_h = s.pad_w = c.k / 2;
      testkit::FillConv(&s, c.c, 3);
      net.AddConv(s);
      const std::vector<uint8_t> weights = net.Weights();
      std::mt19937 gen(1);
      std::uniform_real_distribution<float> d(-1.0f, 1.0f);
      std::vector<float> input(size_t{1} * c.h * c.w * c.c);
      for (float& v : input)
        v = d(gen);

      testing::internal::CaptureStdout();
      Thrustor here;
      ASSERT_EQ(here.Init(net.Description(), weights.data(), weights.size(), {"c1"}), 0);
      const std::vector<float> want = ForwardOnce(&here, input);
      std::vector<float> got;
      ASSERT_TRUE(RunOnStack(256 * 1024, [&] {
        Thrustor there;
        if (there.Init(net.Description(), weights.data(), weights.size(), {"c1"}) == 0)
          got = ForwardOnce(&there, input);
      }));
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(got, want) << c.m << " baseline " << baseline;
      EXPECT_EQ(testkit::MismatchWithReference(net, 4), "") << c.m << " baseline " << baseline;
    }
  }
}

}  // namespace
}  // namespace nexel
