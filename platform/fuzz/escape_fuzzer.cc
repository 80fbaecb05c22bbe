// Feeds arbitrary bytes to the engine layer's base64, URI-escape and MIME helpers, as page
// values and the text pages pass to native functions reach them. Bytes encode to base64
// that decodes to them; base64 that decodes is the encoding of what it decodes to (the
// padding aside); escaped text unescapes to itself under every rule; a known extension's
// MIME type lists that extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/common/text.h"
#include "include/cef_parser.h"

namespace {

std::string Bytes(CefRefPtr<CefBinaryValue> value) {
  std::string out(value->GetSize(), '\0');
  if (!out.empty() && value->GetData(&out[0], out.size(), 0) != out.size())
    std::abort();
  return out;
}

std::string WithoutPadding(std::string text) {
  while (!text.empty() && text.back() == '=')
    text.pop_back();
  return text;
}

void CheckBase64(const std::string& bytes, const std::string& text) {
  const std::string encoded = CefBase64Encode(bytes.data(), bytes.size()).ToString();
  if (encoded.size() != (bytes.size() + 2) / 3 * 4)
    std::abort();
  if (!bytes.empty()) {
    CefRefPtr<CefBinaryValue> decoded = CefBase64Decode(encoded);
    if (!decoded || Bytes(decoded) != bytes)
      std::abort();
  }
  CefRefPtr<CefBinaryValue> decoded = CefBase64Decode(text);
  if (!decoded)
    return;
  const std::string plain = Bytes(decoded);
  if (WithoutPadding(CefBase64Encode(plain.data(), plain.size()).ToString()) !=
      WithoutPadding(text))
    std::abort();
}

void CheckUri(const std::string& text, uint8_t selector) {
  const int every = UU_NORMAL | UU_SPACES | UU_PATH_SEPARATORS |
                    UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS | UU_SPOOFING_AND_CONTROL_CHARS;
  const bool use_plus = selector & 0x40;
  const CefString plain(text);
  const CefString escaped = CefURIEncode(plain, use_plus);
  const std::string escaped_text = escaped.ToString();
  if (escaped_text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_.!~*'()%+") != std::string::npos)
    std::abort();
  const int rules = every | (use_plus ? UU_REPLACE_PLUS_WITH_SPACE : 0);
  if (CefURIDecode(escaped, true, static_cast<cef_uri_unescape_rule_t>(rules)) != plain)
    std::abort();
  // Any text under any rules; no rules leaves it as it is.
  CefURIDecode(plain, selector & 0x80, static_cast<cef_uri_unescape_rule_t>(selector & 0x3F));
  if (CefURIDecode(plain, true, UU_NONE) != plain)
    std::abort();
}

void CheckMime(const std::string& text) {
  const CefString mime = CefGetMimeType(text);
  std::vector<CefString> extensions;
  CefGetExtensionsForMimeType(text, extensions);
  if (mime.empty())
    return;
  std::string extension = plat::Lower(CefString(text).ToString());
  if (!extension.empty() && extension[0] == '.')
    extension.erase(0, 1);
  extensions.clear();
  CefGetExtensionsForMimeType(mime, extensions);
  bool listed = false;
  for (const CefString& e : extensions)
    listed = listed || e.ToString() == extension;
  if (!listed)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckBase64(text, text);
  CheckUri(text, data[0]);
  CheckMime(text);
  return 0;
}
