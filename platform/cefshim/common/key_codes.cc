/*
 * Both entry points are stateless functions of their arguments. A key is looked up in stages and
 * the first match wins: the keypad table if the keypad bit is set, then the function-key range,
 * then the switch over non-printing keys, and last the printable characters. In each stage 0 means
 * no match, so callers see 0 only once every stage has failed. Modifier flags are built
 * separately, one bit at a time.
 */
#include "common/key_codes.h"

#include "include/internal/cef_types.h"

namespace cefshim {
namespace {

// Windows virtual-key codes used below.
enum : int {
  // Digits and letters have no entry because their codes equal their ASCII values. For the keypad
  // digits and function keys only the first code is listed; the others are reached by adding an
  // offset.
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_CLEAR = 0x0C,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_HELP = 0x2F,
  VK_LWIN = 0x5B,
  VK_RWIN = 0x5C,
  VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_VOLUME_MUTE = 0xAD,
  VK_VOLUME_DOWN = 0xAE,
  VK_VOLUME_UP = 0xAF,
  VK_MEDIA_NEXT_TRACK = 0xB0,
  VK_MEDIA_PREV_TRACK = 0xB1,
  VK_MEDIA_STOP = 0xB2,
  VK_MEDIA_PLAY_PAUSE = 0xB3,
  VK_OEM_1 = 0xBA,       // ;:
  VK_OEM_PLUS = 0xBB,    // =+
  VK_OEM_COMMA = 0xBC,   // ,<
  VK_OEM_MINUS = 0xBD,   // -_
  VK_OEM_PERIOD = 0xBE,  // .>
  VK_OEM_2 = 0xBF,       // /?
  VK_OEM_3 = 0xC0,       // `~
  VK_OEM_4 = 0xDB,       // [{
  VK_OEM_5 = 0xDC,       // \|
  VK_OEM_6 = 0xDD,       // ]}
  VK_OEM_7 = 0xDE,       // '"
};

// Qt::Key values of the non-printing keys.
enum : int {
  // These values start at 0x01000000, far above the character codes Qt uses for printing keys, so
  // a non-printing key can't be mistaken for a character in the switches below.
  kQtEscape = 0x01000000,
  kQtTab = 0x01000001,
  kQtBacktab = 0x01000002,
  kQtBackspace = 0x01000003,
  kQtReturn = 0x01000004,
  kQtEnter = 0x01000005,
  kQtInsert = 0x01000006,
  kQtDelete = 0x01000007,
  kQtPause = 0x01000008,
  kQtPrint = 0x01000009,
  kQtSysReq = 0x0100000a,
  kQtClear = 0x0100000b,
  kQtHome = 0x01000010,
  kQtEnd = 0x01000011,
  kQtLeft = 0x01000012,
  kQtUp = 0x01000013,
  kQtRight = 0x01000014,
  kQtDown = 0x01000015,
  kQtPageUp = 0x01000016,
  kQtPageDown = 0x01000017,
  kQtShift = 0x01000020,
  kQtControl = 0x01000021,
  kQtMeta = 0x01000022,
  kQtAlt = 0x01000023,
  kQtCapsLock = 0x01000024,
  kQtNumLock = 0x01000025,
  kQtScrollLock = 0x01000026,
  kQtF1 = 0x01000030,
  kQtF24 = 0x01000047,
  kQtSuperL = 0x01000053,
  kQtSuperR = 0x01000054,
  kQtMenu = 0x01000055,
  kQtHelp = 0x01000058,
  kQtVolumeDown = 0x01000070,
  kQtVolumeMute = 0x01000071,
  kQtVolumeUp = 0x01000072,
  kQtMediaPlay = 0x01000080,
  kQtMediaStop = 0x01000081,
  kQtMediaPrevious = 0x01000082,
  kQtMediaNext = 0x01000083,
  kQtMediaTogglePlayPause = 0x01000085,
  kQtAltGr = 0x01001103,
};

// Keypad digits are consecutive, so '7' gives 0x60 + 7 = 0x67. A result of 0 tells the caller to
// try the ordinary tables, which is how keypad Enter and the keypad arrows get their codes.
int KeypadCode(int qt_key) {
  if (qt_key >= '0' && qt_key <= '9')
    return VK_NUMPAD0 + (qt_key - '0');
  switch (qt_key) {
    case '*':
      return VK_MULTIPLY;
    case '+':
      return VK_ADD;
    case '-':
      return VK_SUBTRACT;
    case '.':
    // The decimal key types a comma on some layouts, yet it is the same key.
    case ',':
      return VK_DECIMAL;
    case '/':
      return VK_DIVIDE;
    default:
      return 0;
  }
}

// Punctuation can't be passed through as its character value, because those numbers belong to
// other keys: '.' is 0x2E, the code of VK_DELETE, and '%' is 0x25, the code of VK_LEFT.
int PrintableCode(int qt_key) {
  if (qt_key >= 'A' && qt_key <= 'Z')
    return qt_key;
  // Folded to upper case, since 'a' itself is 0x61, the code of keypad 1.
  if (qt_key >= 'a' && qt_key <= 'z')
    return qt_key - 'a' + 'A';
  if (qt_key >= '0' && qt_key <= '9')
    return qt_key;
  switch (qt_key) {
    case ' ':
      return VK_SPACE;
    case '!':
      return '1';
    case '@':
      return '2';
    case '#':
      return '3';
    case '$':
      return '4';
    case '%':
      return '5';
    case '^':
      return '6';
    case '&':
      return '7';
    // Shift+8 on the main block; a '*' carrying the keypad bit has already become VK_MULTIPLY.
    case '*':
      return '8';
    case '(':
      return '9';
    case ')':
      return '0';
    case ';':
    case ':':
      return VK_OEM_1;
    case '=':
    case '+':
      return VK_OEM_PLUS;
    case ',':
    case '<':
      return VK_OEM_COMMA;
    case '-':
    case '_':
      return VK_OEM_MINUS;
    case '.':
    case '>':
      return VK_OEM_PERIOD;
    case '/':
    case '?':
      return VK_OEM_2;
    case '`':
    case '~':
      return VK_OEM_3;
    case '[':
    case '{':
      return VK_OEM_4;
    case '\\':
    case '|':
      return VK_OEM_5;
    case ']':
    case '}':
      return VK_OEM_6;
    case '\'':
    case '"':
      return VK_OEM_7;
    // Characters outside the US layout, such as accented letters, end here and get no code.
    default:
      return 0;
  }
}

}  // namespace

int WindowsKeyCodeFromQtKey(int qt_key, int qt_modifiers) {
  // This has to come first, because Qt reports the same key value for both digit blocks: '5' is
  // 0x65 with the keypad bit and 0x35 without it.
  if ((qt_modifiers & kQtKeypadModifier) != 0) {
    if (int code = KeypadCode(qt_key))
      return code;
  }
  // Both runs are consecutive, so an offset is enough: F5 is 0x01000034, giving 0x70 + 4 = 0x74.
  if (qt_key >= kQtF1 && qt_key <= kQtF24)
    return VK_F1 + (qt_key - kQtF1);
  switch (qt_key) {
    case kQtEscape:
      return VK_ESCAPE;
    case kQtTab:
    // Qt reports Shift+Tab as a key of its own; the Shift part travels in the event flags.
    case kQtBacktab:
      return VK_TAB;
    case kQtBackspace:
      return VK_BACK;
    // The two Enter keys share one code, and the keypad flag is what tells them apart.
    case kQtReturn:
    case kQtEnter:
      return VK_RETURN;
    case kQtInsert:
      return VK_INSERT;
    case kQtDelete:
      return VK_DELETE;
    case kQtPause:
      return VK_PAUSE;
    case kQtPrint:
    case kQtSysReq:
      return VK_SNAPSHOT;
    case kQtClear:
      return VK_CLEAR;
    case kQtHome:
      return VK_HOME;
    case kQtEnd:
      return VK_END;
    case kQtLeft:
      return VK_LEFT;
    case kQtUp:
      return VK_UP;
    case kQtRight:
      return VK_RIGHT;
    case kQtDown:
      return VK_DOWN;
    case kQtPageUp:
      return VK_PRIOR;
    case kQtPageDown:
      return VK_NEXT;
    case kQtShift:
      return VK_SHIFT;
    case kQtControl:
      return VK_CONTROL;
    case kQtAlt:
    case kQtAltGr:
      return VK_MENU;
    case kQtMeta:
    case kQtSuperL:
      return VK_LWIN;
    case kQtSuperR:
      return VK_RWIN;
    case kQtCapsLock:
      return VK_CAPITAL;
    case kQtNumLock:
      return VK_NUMLOCK;
    case kQtScrollLock:
      return VK_SCROLL;
    case kQtMenu:
      return VK_APPS;
    case kQtHelp:
      return VK_HELP;
    case kQtVolumeDown:
      return VK_VOLUME_DOWN;
    case kQtVolumeMute:
      return VK_VOLUME_MUTE;
    case kQtVolumeUp:
      return VK_VOLUME_UP;
    case kQtMediaPlay:
    case kQtMediaTogglePlayPause:
      return VK_MEDIA_PLAY_PAUSE;
    case kQtMediaStop:
      return VK_MEDIA_STOP;
    case kQtMediaPrevious:
      return VK_MEDIA_PREV_TRACK;
    case kQtMediaNext:
      return VK_MEDIA_NEXT_TRACK;
    default:
      return PrintableCode(qt_key);
  }
}

// Bits outside the five tested are dropped. For example, 0x06000000 (Shift and Control) gives
// EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN.
uint32_t EventFlagsFromQtModifiers(int qt_modifiers) {
  uint32_t flags = EVENTFLAG_NONE;
  if (qt_modifiers & kQtShiftModifier)
    flags |= EVENTFLAG_SHIFT_DOWN;
  if (qt_modifiers & kQtControlModifier)
    flags |= EVENTFLAG_CONTROL_DOWN;
  if (qt_modifiers & kQtAltModifier)
    flags |= EVENTFLAG_ALT_DOWN;
  if (qt_modifiers & kQtMetaModifier)
    flags |= EVENTFLAG_COMMAND_DOWN;
  if (qt_modifiers & kQtKeypadModifier)
    flags |= EVENTFLAG_IS_KEY_PAD;
  return flags;
}

}  // namespace cefshim
