// Marks what libPageCore.so exports. Everything else in the library is hidden.
#pragma once

#define PAGECORE_EXPORT __attribute__((visibility("default")))
