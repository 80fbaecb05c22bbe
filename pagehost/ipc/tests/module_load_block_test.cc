/*
 * The first test checks the name matching alone; the second makes real dlopen calls from the test
 * process with the block installed. It asks for three files in the test program's own folder: a
 * refused name, one that differs from it only in case, and one expected to be missing. Besides the
 * returned pointer it reads the process's memory map, so a refused load is also shown to have left
 * nothing behind.
 */
#include "pagehost/module_load_block.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// readlink writes no terminator, so the string is built from the returned count; a failed call
// gives an empty folder.
std::string TestDir() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string exe(path, n > 0 ? size_t(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}

bool Mapped(const std::string& file_name) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/" + file_name) != std::string::npos;
}

TEST(ModuleLoadBlockTest, NamesAreMatchedCaseSensitively) {
  struct Case {
    const char* name;
    bool blocked;
  } cases[] = {{"libDCCVirtualCam.so", true}, {"/opt/cam/libDCCVirtualCam.so.1", true},
               {"DCCVirtualCam", true},       {"libdccvirtualcam.so", false},
               {"libDCCVirtual.so", false},   {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsBlockedModuleName(c.name), c.blocked) << (c.name ? c.name : "(null)");
}

TEST(ModuleLoadBlockTest, TheBlockedModuleGetsEnomemAndIsNeverMapped) {
  // The program's own dlopen is the one every module of the process binds to.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "dlopen"), reinterpret_cast<void*>(&dlopen));
  EXPECT_EQ(InstallModuleLoadBlock(), 0);

  const std::string dir = TestDir();
  // Cleared so that a value left by an earlier call cannot pass for the block's ENOMEM.
  errno = 0;
  EXPECT_EQ(dlopen((dir + "/libDCCVirtualCam.so").c_str(), RTLD_NOW), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_FALSE(Mapped("libDCCVirtualCam.so"));

  // The lower-case twin and any other module load as without the block.
  void* twin = dlopen((dir + "/libdccvirtualcam.so").c_str(), RTLD_NOW);
  ASSERT_NE(twin, nullptr) << dlerror();
  auto probe = reinterpret_cast<int (*)()>(dlsym(twin, "module_block_probe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  EXPECT_TRUE(Mapped("libdccvirtualcam.so"));
  dlclose(twin);

  // A missing module fails with the loader's own answer.
  EXPECT_EQ(dlopen((dir + "/libnosuchmodule.so").c_str(), RTLD_NOW), nullptr);
  // dlerror clears its message once read, so the pointer is kept for both checks.
  const char* error = dlerror();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("libnosuchmodule.so"), std::string::npos);
}

}  // namespace
