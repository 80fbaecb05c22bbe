/*
 * Checks plat::OwnArguments against gtest's own copy of the arguments, then checks that joining
 * them with single spaces gives the command line read for this pid.
 */
#include "platform/os/process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(OwnArgumentsTest, AreTheArgumentsThisProgramWasStartedWith) {
  const std::vector<std::string> arguments = plat::OwnArguments();
  EXPECT_EQ(arguments, ::testing::internal::GetArgvs());
  ASSERT_FALSE(arguments.empty());
  std::string joined;
  for (const std::string& argument : arguments)
    joined += (joined.empty() ? "" : " ") + argument;
  EXPECT_EQ(joined, plat::ReadProcessCommandLine(getpid()));
}

}  // namespace
