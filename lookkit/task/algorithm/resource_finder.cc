#include "lookkit/task/algorithm/resource_finder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lookkit/foundation/errors.h"
#include "lookkit/foundation/logger/logger.h"
#include "lookkit/task/algorithm/algorithm_resource_manager.h"

namespace lookhub::algorithm {
namespace {

using tessel::foundation::logger::Logger;

// A NUL-terminated copy from the C heap, for the engine to give back.
char* CopyForCaller(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy)
    std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

char* resource_finder(void* handle, const char* folder, const char* name) {
  constexpr char kTag[] = "resource_finder";
  std::shared_ptr<AlgorithmModelResourceFinder> finder = algorithmResourceFinder().get();
  if (!finder) {
    Logger::e(kTag, "resource finder not initialzied!");
    return CopyForCaller(AlgorithmResourceFinder::RESOURCE_MANAGER_NOT_INITIALIZED);
  }
  finder->get_effectHandle()->set(handle);
  const std::string shownFolder = folder ? folder : "null";
  const std::string shownName = name ? name : "null";
  if (name) {
    // The engine is plain C: an ordinary failure of the lookup must not unwind into it.
    // Running out of memory is fatal: it goes on to the function table's guard of this
    // slot, which ends the process.
    try {
      if (auto found = finder->findResourceUri(name)) {
        Logger::d(kTag, "path: " + shownFolder + ", nameStr: " + shownName + ", result: " + *found);
        return CopyForCaller(*found);
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      Logger::e(kTag, "findResourceUri failed for nameStr: " + shownName, &error);
    }
  }
  Logger::d(kTag, "path: " + shownFolder + ", nameStr: " + shownName +
                      ", result: " + AlgorithmResourceFinder::NOT_FOUND);
  return CopyForCaller(AlgorithmResourceFinder::NOT_FOUND);
}

void resource_finder_releaser(void*) {
  Logger::d("resource_finder_releaser", " release resource finder");
  if (std::shared_ptr<AlgorithmModelResourceFinder> finder = algorithmResourceFinder().get())
    finder->release();
}

void resource_pointer_releaser(char* pointer) {
  char shown[32];
  std::snprintf(shown, sizeof(shown), "%p", static_cast<void*>(pointer));
  Logger::d("resource_pointer_releaser", std::string("release pointer ") + shown);
  std::free(pointer);
}

}  // namespace lookhub::algorithm
