/*
 * Replays scripted orders of StopWaiting and Answer against a fresh UnwaitedCalls and checks what
 * each call returns. For one id, whichever side comes first gets true and the other gets false.
 * That holds until a later id is answered, which drops a stop recorded for an earlier one.
 */
#include "renderer/unwaited_calls.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One step on the calls: the browser stops waiting for a call, or pagehost has run one.
struct Step {
  enum { kStop, kAnswer } what;
  uint32_t call_id;
  bool expected;  // StopWaiting: not answered yet; Answer: the answer goes to the browser
};

TEST(UnwaitedCallsTest, ExactlyOneSideDecidesWhereACallsCallbacksGo) {
  // In the wrap case, id 1 counts as later than 0xffffffff. Once 0xffffffff is answered, a stop
  // for 0xfffffffe is therefore too late and returns false, though that id has no Answer step of
  // its own.
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a word before the answer: the callbacks are pushed",
       {{Step::kStop, 5, true}, {Step::kAnswer, 5, false}}},
      {"a word once answered changes nothing", {{Step::kAnswer, 5, true}, {Step::kStop, 5, false}}},
      {"a word for a call still queued behind another",
       {{Step::kAnswer, 4, true},
        {Step::kStop, 6, true},
        {Step::kAnswer, 5, true},
        {Step::kAnswer, 6, false},
        {Step::kAnswer, 7, true}}},
      {"ids wrap",
       {{Step::kAnswer, 0xffffffffu, true},
        {Step::kStop, 1, true},
        {Step::kStop, 0xfffffffeu, false},
        {Step::kAnswer, 1, false}}},
      {"a word for a call that never came is forgotten once a later one is answered",
       {{Step::kStop, 3, true}, {Step::kAnswer, 4, true}, {Step::kAnswer, 3, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cefshim::UnwaitedCalls calls;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.call_id);
      EXPECT_EQ(
          step.what == Step::kStop ? calls.StopWaiting(step.call_id) : calls.Answer(step.call_id),
          step.expected);
    }
  }
}

}  // namespace
