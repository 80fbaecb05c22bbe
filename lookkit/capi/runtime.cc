/*
 * Carries values between the C table and C++ objects: it checks and copies text, wraps errors,
 * maps and enum entries as pinned objects, and unwraps arguments by testing the class behind the
 * handle. An argument that is null or of the wrong kind yields an empty result, while an
 * unrecoverable error ends the process. State shared between calls is the per-slot log flags, the
 * enum entry table and the unit object.
 */
#include "lookkit/capi/runtime.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "base/common/utf8.h"
#include "lookkit/foundation/logger/logger.h"

namespace lookhub::capi {
namespace {

constexpr const char* kTag = "lookkit_symbols";
constexpr int32_t kSlots = 1575;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length a UTF-8 lead byte announces; 1 for a byte that cannot start a sequence.
size_t announcedLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  // Continuation bytes, C0, C1 and F5 to FF end here, so text() replaces each one alone.
  return 1;
}

}  // namespace

bool isInstance(const void* pinned, const lookkit_KType* type) {
  if (!pinned || !type) {
    reportNullArgument(2);
    return false;
  }
  // The local reference holds the object during the test. A descriptor without a test function
  // matches nothing.
  core::ObjectRef object = core::unpin(pinned);
  return object && type->is && type->is(object.get());
}

std::string text(const char* value) {
  std::string out;
  if (!value)
    return out;
  size_t size = std::strlen(value);
  out.reserve(size);
  for (size_t i = 0; i < size;) {
    size_t n = plat::Utf8SequenceLength(value + i, size - i);
    if (n > 0) {
      out.append(value + i, n);
      i += n;
      continue;
    }
    // One replacement for the lead byte and the continuation bytes that still belong to it.
    size_t limit = announcedLength(static_cast<unsigned char>(value[i]));
    // For E2 82 41 the limit is 3: 82 is skipped, 41 stops the scan, and the result is one U+FFFD
    // followed by "A".
    size_t j = i + 1;
    while (j < size && j < i + limit && (static_cast<unsigned char>(value[j]) & 0xC0) == 0x80)
      ++j;
    out += kReplacement;
    i = j;
  }
  return out;
}

std::optional<std::string> optionalText(const char* value) {
  if (!value)
    return std::nullopt;
  return text(value);
}

const char* textResult(const std::string& value) {
  // The extra zeroed byte is the terminator. The memory must come from the C allocator because
  // lookkit_helper_DisposeString calls free.
  char* copy = static_cast<char*>(std::calloc(value.size() + 1, 1));
  if (!copy)
    fatalError(-1, "out of memory");
  std::memcpy(copy, value.data(), value.size());
  return copy;
}

const char* textResult(const std::optional<std::string>& value) {
  return value ? textResult(*value) : nullptr;
}

const char* textResult(const char* value) {
  return value ? textResult(std::string(value)) : nullptr;
}

void reportNullArgument(int32_t slot) {
  static std::array<std::atomic<bool>, kSlots> reported{};
  // The exchange lets just one of several racing threads log. The range test comes first, so a
  // slot such as -1 or 1575 never indexes the array.
  if (slot < 0 || slot >= kSlots || reported[slot].exchange(true))
    return;
  tessel::foundation::logger::Logger::e(
      kTag, "slot " + std::to_string(slot) + " was given null where it needs a value");
}

void fatalError(int32_t slot, const char* what) {
  std::string message = "slot " + std::to_string(slot) + " failed: " + what;
  tessel::foundation::logger::Logger::e(kTag, message);
  std::fprintf(stderr, "%s: %s\n", kTag, message.c_str());
  // Flushed by hand, since abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

void* pinException(const std::exception_ptr& error) {
  return error ? core::pin(std::make_shared<ExceptionObject>(error)) : nullptr;
}

std::exception_ptr exceptionArgument(const void* pinned) {
  auto object = core::unpinAs<ExceptionObject>(pinned);
  return object ? object->error() : nullptr;
}

std::optional<std::string> stringItem(int32_t index, const void* pinned) {
  auto list = core::unpinAs<core::ListObject>(pinned);
  if (!list || index < 0 || index >= list->size())
    return std::nullopt;
  auto item = std::dynamic_pointer_cast<core::StringObject>(list->objectAt(index));
  if (!item)
    return std::nullopt;
  return item->get();
}

std::shared_ptr<Unit> unit() {
  static const auto kUnit = std::make_shared<Unit>();
  return kUnit;
}

void* enumEntry(const lookkit_KType* type, int32_t ordinal, const char* name) {
  static std::mutex lock;
  static std::map<std::pair<const lookkit_KType*, int32_t>, std::shared_ptr<EnumEntry>> entries;
  std::lock_guard<std::mutex> hold(lock);
  // Lookup and creation share one lock, so racing first calls get the same entry. The key includes
  // the descriptor's address, which keeps ordinal 0 of two enums apart. The entry stores the name
  // pointer uncopied and is never erased, so the name must last as long as the process.
  auto& entry = entries[{type, ordinal}];
  if (!entry)
    entry = std::make_shared<EnumEntry>(type, ordinal, name);
  return core::pin(entry);
}

bool isEnumArgument(const lookkit_KType* type, const void* pinned, bool mayBeAbsent) {
  if (!pinned)
    return mayBeAbsent;
  auto entry = core::unpinAs<EnumEntry>(pinned);
  // Descriptors are compared by address, so each enum needs exactly one.
  return entry && entry->type() == type;
}

std::shared_ptr<core::StringMapObject> stringMap(const std::map<std::string, std::string>& map) {
  auto object = std::make_shared<core::StringMapObject>();
  object->entries() = map;
  return object;
}

std::shared_ptr<std::map<std::string, std::string>> stringMapArgument(const void* pinned) {
  auto object = core::unpinAs<core::StringMapObject>(pinned);
  return object ? std::make_shared<std::map<std::string, std::string>>(object->entries()) : nullptr;
}

}  // namespace lookhub::capi
