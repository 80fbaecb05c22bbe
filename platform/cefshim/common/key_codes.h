// Keyboard events in the engine's terms: Qt key values (Qt::Key, Qt::KeyboardModifiers, as
// plain ints so that this needs no Qt) mapped to Windows virtual-key codes and event flags,
// as CefKeyEvent carries them. Keys are mapped by their unshifted US-layout position
// (Shift+1, Qt's Key_Exclam, is '1'; letters are 'A' to 'Z').
#pragma once

#include <cstdint>

namespace cefshim {

// Qt::KeyboardModifier bits.
constexpr int kQtShiftModifier = 0x02000000;
constexpr int kQtControlModifier = 0x04000000;
constexpr int kQtAltModifier = 0x08000000;
constexpr int kQtMetaModifier = 0x10000000;
constexpr int kQtKeypadModifier = 0x20000000;

// The virtual-key code for a Qt key; |qt_modifiers| matters only for its keypad bit
// (keypad digits and operators have codes of their own). 0 for keys without a code.
int WindowsKeyCodeFromQtKey(int qt_key, int qt_modifiers);
// cef_event_flags_t bits for Qt modifier bits (Shift, Ctrl, Alt, Meta as COMMAND, keypad).
uint32_t EventFlagsFromQtModifiers(int qt_modifiers);

}  // namespace cefshim
