/*
 * Gives the host C entry points that give back what other slots handed out, test a handle's class
 * and wrap plain values in new handles. The shared runtime and the pinning layer do the work, and
 * no state is kept here. Handles and texts need different disposers, because one releases a pin
 * and the other frees raw memory.
 */
#include "lookkit/capi/helper_slots.h"

#include <cstdlib>
#include <cstring>

#include "lookkit/capi/runtime.h"

namespace capi = lookhub::capi;
namespace core = lookhub::core;

namespace {

// The optional is filled, so box() makes an object even for zero. T fixes the box's type: unbox()
// with another T reads it as absent.
template <typename H, typename T>
H boxed(T value) {
  return capi::box<H, T>(std::optional<T>(value));
}

}  // namespace

extern "C" {

void lookkit_helper_DisposeStablePointer(void* pinned) {
  core::release(pinned);
}

void lookkit_helper_DisposeString(const char* text) {
  std::free(const_cast<char*>(text));
}

bool lookkit_helper_IsInstance(void* pinned, const lookkit_KType* type) {
  return capi::isInstance(pinned, type);
}

// Slots 3 to 9: one box per call.
#define LOOKKIT_BOX_SLOT(Name, Handle, Type) \
  Handle lookkit_helper_##Name(Type value) { \
    return boxed<Handle>(value);             \
  }
LOOKKIT_BOX_SLOT(createNullableByte, lookkit_kref_Byte, int8_t)
LOOKKIT_BOX_SLOT(createNullableShort, lookkit_kref_Short, int16_t)
LOOKKIT_BOX_SLOT(createNullableInt, lookkit_kref_Int, int32_t)
LOOKKIT_BOX_SLOT(createNullableLong, lookkit_kref_Long, int64_t)
LOOKKIT_BOX_SLOT(createNullableFloat, lookkit_kref_Float, float)
LOOKKIT_BOX_SLOT(createNullableDouble, lookkit_kref_Double, double)
LOOKKIT_BOX_SLOT(createNullableChar, lookkit_kref_Char, uint16_t)
#undef LOOKKIT_BOX_SLOT

}  // extern "C"

// Defined over the byte the caller passes, so that only bit 0 decides (a bool parameter
// holding 2 would be undefined).
extern "C" lookkit_kref_Boolean lookkit_helper_createNullableBoolean(uint8_t value) {
  // 2 gives false, 3 gives true.
  return boxed<lookkit_kref_Boolean>((value & 1) != 0);
}

extern "C" lookkit_kref_Unit lookkit_helper_createNullableUnit(void) {
  return lookkit_kref_Unit{core::pin(capi::unit())};
}
