/*
 * Converts between UTF-8 and wide text, and checks or cuts UTF-8 without converting it. Decoding
 * replaces bad input with U+FFFD and goes on, while Utf8SequenceLength judges one sequence
 * strictly and answers 0 for a bad one. IsUtf8 walks a text with that check, and ValidUtf8 makes
 * the round trip through wide text only when the walk fails. The lead-byte ranges stand in both
 * decoders and must stay in step.
 */
#include "base/common/utf8.h"

namespace plat {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Surrogates and values above U+10FFFF are replaced first, so the output is valid for any input.
// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  // Each step consumes at least one byte and adds one character, so the byte count is an upper
  // bound.
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    int len;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only start overlong forms and F5 and above would exceed U+10FFFF, so these
    // fall to the last branch along with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      min = 0x10000;
    } else {
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    // A truncated or broken sequence yields one U+FFFD for its valid prefix (the maximal
    // subpart), and decoding resumes at the first byte that does not fit.
    int got = 1;
    while (got < len && i + got < n && IsContinuation(static_cast<unsigned char>(text[i + got]))) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + got]) & 0x3F);
      ++got;
    }
    // For E2 82 41, |got| stops at 2: one U+FFFD is written, |i| moves by 2, and 41 is then read
    // as "A".
    if (got < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      i += got;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += got;
  }
  return out;
}

size_t Utf8SequenceLength(const char* text, size_t size) {
  if (size == 0)
    return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80)
    return 1;
  size_t n;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (size < n)
    return 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char cc = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(cc))
      return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Two-byte forms need no check here: the lowest lead, C2, already gives at least 0x80.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// A valid sequence has a length of at least 1, so the loop always advances. Empty text counts as
// valid.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text.data() + i, text.size() - i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

std::string ValidUtf8(const std::string& text) {
  return IsUtf8(text) ? text : WideToUtf8(Utf8ToWide(text));
}

std::string CutUtf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes)
    return text;
  // text[cut] is the first byte dropped, and it exists because the text is longer than
  // |max_bytes|. For 61 E2 82 AC and a limit of 3, the cut moves from 3 to 1 and leaves "a".
  size_t cut = max_bytes;
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut])))
    --cut;
  return text.substr(0, cut);
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    // Tolerate UTF-16 surrogate pairs that reach us through wide text.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its
        // partner goes to AppendUtf8 as it is and becomes U+FFFD.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace plat
