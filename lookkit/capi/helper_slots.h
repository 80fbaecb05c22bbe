// The twelve helper slots at the head of the function table: releasing handles and texts,
// the is-a test, and boxing nullable primitives. Any thread.
#pragma once

#include <cstdint>

#include "lookkit_api.h"

extern "C" {
void lookkit_helper_DisposeStablePointer(void* pinned);
void lookkit_helper_DisposeString(const char* text);
bool lookkit_helper_IsInstance(void* pinned, const lookkit_KType* type);
lookkit_kref_Byte lookkit_helper_createNullableByte(int8_t value);
lookkit_kref_Short lookkit_helper_createNullableShort(int16_t value);
lookkit_kref_Int lookkit_helper_createNullableInt(int32_t value);
lookkit_kref_Long lookkit_helper_createNullableLong(int64_t value);
lookkit_kref_Float lookkit_helper_createNullableFloat(float value);
lookkit_kref_Double lookkit_helper_createNullableDouble(double value);
lookkit_kref_Char lookkit_helper_createNullableChar(uint16_t value);
// Takes the flag as the byte the caller passes: only bit 0 counts.
lookkit_kref_Boolean lookkit_helper_createNullableBoolean(uint8_t value);
lookkit_kref_Unit lookkit_helper_createNullableUnit(void);
}
