// FetchModelType: which address list of a model's download addresses a download uses,
// the model file itself (ORIGIN) or its zipped form (ZIP).
#pragma once

#include <array>
#include <cstdint>

namespace lookhub::model::algorithm {

class FetchModelType {
 public:
  enum Entry : int32_t { ORIGIN = 0, ZIP = 1 };

  static std::array<Entry, 2> values() { return {ORIGIN, ZIP}; }
  // The entry whose ordinal is |value|; ORIGIN for any other number.
  static Entry fromValue(int32_t value) { return value == ZIP ? ZIP : ORIGIN; }
  // The entry's name: "ORIGIN" or "ZIP".
  static const char* name(Entry entry) { return entry == ZIP ? "ZIP" : "ORIGIN"; }
};

}  // namespace lookhub::model::algorithm
