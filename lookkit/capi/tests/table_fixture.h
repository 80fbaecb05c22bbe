// Reaches lookkit only as a host does: through lookkit_symbols, by slot number or by the
// generated header's names, with slot_index.tsv naming every slot.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "lookkit_api.h"

namespace lookkit_capi_test {

struct SlotRow {
  std::string group;
  std::string member;
  std::string kind;
  bool bound = false;
};

inline const std::map<int, SlotRow>& SlotIndex() {
  static const std::map<int, SlotRow> index = [] {
    std::map<int, SlotRow> rows;
    std::ifstream in(LK_SLOT_INDEX);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      int slot = 0;
      SlotRow row;
      std::string bound;
      fields >> slot;
      fields.ignore(1);
      std::getline(fields, row.group, '\t');
      std::getline(fields, row.member, '\t');
      std::getline(fields, row.kind, '\t');
      std::getline(fields, bound, '\t');
      row.bound = bound == "1";
      rows[slot] = row;
    }
    return rows;
  }();
  return index;
}

inline const lookkit_ExportedSymbols* Table() {
  return lookkit_symbols();
}

// The raw entry at |slot|, as a host copying runs of slots sees it.
inline void* Entry(int slot) {
  return reinterpret_cast<void* const*>(Table())[slot];
}

template <typename F>
F SlotAs(int slot) {
  return reinterpret_cast<F>(Entry(slot));
}

inline const lookkit_ExportedSymbols& T() {
  return *Table();
}

// A string result as std::string ("<null>" for null), freed with slot 1.
inline std::string Take(const char* text) {
  std::string out = text ? text : "<null>";
  T().helpers.DisposeString(text);
  return out;
}

inline void Release(void* pinned) {
  T().helpers.DisposeStablePointer(pinned);
}

// An Effect from its reading constructor with both presence masks 0: every field takes its
// default (51 arguments after the two masks, the marker last).
inline lookkit_kref_lookhub_model_Effect EffectFromNothing() {
  return T().lookhub_model_Effect.Effect(0, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                         {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                         {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                         {}, {}, {}, {}, {}, {}, {});
}

}  // namespace lookkit_capi_test
