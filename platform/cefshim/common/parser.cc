// URL, URI-escape, base64 and MIME helpers (see include/cef_parser.h).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/common/text.h"
#include "base/common/utf8.h"
#include "include/cef_parser.h"

namespace {

// ------------------------------------------------------------------------------- URLs

bool IsSpecialScheme(const std::string& scheme) {
  // For these schemes the parser reads "\" as "/" and, except for file, demands a host;
  // CefCreateURL writes "//" for them even when the host is empty.
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Null means the scheme has no default, and a given port is then kept in the URL. The scheme must
// already be in lower case.
const char* DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws")
    return "80";
  if (scheme == "https" || scheme == "wss")
    return "443";
  if (scheme == "ftp")
    return "21";
  return nullptr;
}

void AppendEscaped(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  // The high four bits come first: 0x2F becomes "%2F".
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// Escapes blanks, controls, non-ASCII and the characters |extra| names.
std::string EscapeComponent(const std::string& in, const char* extra) {
  std::string out;
  for (unsigned char c : in) {
    // "%" is in none of the sets passed in, so existing escapes stay as they are and escaping
    // twice changes nothing. CefCreateURL needs this, as its text goes through ParseUrl again.
    // Zero bytes are caught by the first test; strchr would match them against its terminator.
    if (c <= 0x20 || c >= 0x7F || std::strchr(extra, static_cast<char>(c)))
      AppendEscaped(&out, c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

// Removes "." and ".." segments of a hierarchical path.
std::string RemoveDotSegments(const std::string& path) {
  // Segments are collected and ".." takes back the latest one: "/a/b/../c" gives "/a/c". At the
  // root there is nothing to take back, so "/../a" gives "/a".
  std::vector<std::string> segments;
  size_t start = 1;  // path starts with "/"
  bool trailing_slash = false;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string seg =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Escaped dots count as dots, in either letter case, so "%2E%2e" also climbs one level.
    std::string low = plat::Lower(seg);
    bool last = slash == std::string::npos;
    if (seg == "." || low == "%2e") {
      // A dot segment at the very end leaves a directory: "/a/." gives "/a/" and "/a/b/.." gives
      // "/a/".
      trailing_slash = last;
    } else if (seg == ".." || low == ".%2e" || low == "%2e." || low == "%2e%2e") {
      if (!segments.empty())
        segments.pop_back();
      trailing_slash = last;
    } else {
      // Empty segments are kept, so "//a" stays "//a" and a path ending in "/" keeps that slash.
      segments.push_back(seg);
      trailing_slash = false;
    }
    if (last)
      break;
    start = slash + 1;
  }
  std::string out;
  for (const auto& s : segments)
    out += "/" + s;
  // The result is never empty; "/a/.." comes out as "/".
  if (trailing_slash || out.empty())
    out += "/";
  return out;
}

// Escaped in a password, and with ":" in a user name, besides blanks, controls and non-ASCII.
// The parser splits the user name off at the first ":", so it never holds one.
const char kPasswordEscapes[] = "\"<>`#?{}/@[]\\^|";
// ":" is added because the first one ends the user name; unescaped, the rest would be read as the
// password.
const char kUsernameEscapes[] = "\"<>`#?{}/@[]\\^|:";

bool IsValidHostChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F)
    return c >= 0x80;  // non-ASCII (IDN) hosts are kept as given
  // "%" is refused too, so a host with percent escapes is not accepted.
  return !std::strchr("#%/:<>?@[\\]^|\"", c);
}

// The pieces of one URL as ParseUrl normalises them. Scheme and host are in lower case and a
// default port is left empty, so equal URLs written differently give the same Spec().
struct ParsedUrl {
  std::string scheme, username, password, host, port, path, query, fragment;
  bool has_authority = false;

  std::string Spec() const {
    std::string s = scheme + ":";
    if (has_authority) {
      s += "//";
      // A password without a user name still needs the "@", as in ":pw@"; with neither, no "@" is
      // written.
      if (!username.empty() || !password.empty()) {
        s += username;
        if (!password.empty())
          s += ":" + password;
        s += "@";
      }
      s += host;
      if (!port.empty())
        s += ":" + port;
    }
    s += path;
    if (!query.empty() || query_present)
      s += "?" + query;
    if (!fragment.empty() || fragment_present)
      s += "#" + fragment;
    return s;
  }

  std::string Origin() const {
    // File URLs and URLs without a host have no origin and answer with an empty string.
    if (!has_authority || host.empty() || scheme == "file")
      return std::string();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port) + "/";
  }

  bool query_present = false;
  bool fragment_present = false;
};

// Cuts the text from the outside in: scheme, fragment, query, authority, port, path. Each cut
// relies on the earlier ones having removed their delimiters. On false |url| may be partly filled,
// so callers parse into a local object and discard it.
bool ParseUrl(const std::string& input, ParsedUrl* url) {
  // Leading and trailing controls and blanks are not part of a URL.
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20)
    ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20)
    --e;
  std::string text;
  for (size_t i = b; i < e; ++i) {
    // Tabs and line breaks are dropped inside the URL as well, so one wrapped over two lines still
    // parses.
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r')
      text.push_back(input[i]);
  }

  size_t colon = text.find(':');
  // An absolute URL is required: text without a scheme, or with one that does not start with a
  // letter, is refused.
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  // Lower-cased here because the scheme comparisons that follow are exact.
  url->scheme = plat::Lower(text.substr(0, colon));
  std::string rest = text.substr(colon + 1);
  bool special = IsSpecialScheme(url->scheme);
  if (special)
    std::replace(rest.begin(), rest.end(), '\\', '/');

  // Fragment and query.
  size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    url->fragment = EscapeComponent(rest.substr(hash + 1), "\"<>`");
    url->fragment_present = true;
    rest.resize(hash);
  }

  bool hierarchical = special || rest.compare(0, 2, "//") == 0;
  // Such a URL has no authority or separate query: "data:a?b" keeps "a?b" as its path, without
  // escaping or dot removal.
  if (!hierarchical) {
    url->path = rest;  // "about:blank", "data:...", "javascript:..."
    return true;
  }

  size_t q = rest.find('?');
  if (q != std::string::npos) {
    url->query = EscapeComponent(rest.substr(q + 1), "\"#<>");
    url->query_present = true;
    rest.resize(q);
  }

  // Special schemes tolerate any number of slashes before the host ("http:/x", "http:x");
  // others, and file, need exactly "//".
  size_t skip = 0;
  if (special && url->scheme != "file") {
    while (skip < rest.size() && rest[skip] == '/')
      ++skip;
  } else if (rest.compare(0, 2, "//") == 0) {
    skip = 2;
  }
  std::string authority, path;
  if (skip == 0) {
    path = rest;  // "file:/path"
  } else {
    size_t end = rest.find('/', skip);
    authority = rest.substr(skip, end == std::string::npos ? std::string::npos : end - skip);
    path = end == std::string::npos ? "" : rest.substr(end);
  }
  url->has_authority = true;

  // The last "@" ends the user information, so "a@b@h" names the host "h" and the user "a%40b".
  // This has to happen before the port is split off, as a password may contain ":".
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // The first ":" divides the two: "u:p:q" is the user "u" with the password "p:q".
    size_t pc = userinfo.find(':');
    url->username = EscapeComponent(userinfo.substr(0, pc), kUsernameEscapes);
    if (pc != std::string::npos)
      url->password = EscapeComponent(userinfo.substr(pc + 1), kPasswordEscapes);
  }
  std::string host = authority;
  std::string port;
  // A bracketed IPv6 address contains colons, so its port is looked for only behind the bracket:
  // "[::1]:8080" gives the host "[::1]" and the port "8080".
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos)
      return false;
    std::string after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    // Runs between the brackets, where only hex digits, ":" and "." may stand.
    for (size_t i = 1; i + 1 < host.size(); ++i) {
      char c = host[i];
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return false;
    }
    if (!after.empty()) {
      // Nothing but a port may follow the closing bracket.
      if (after[0] != ':')
        return false;
      port = after.substr(1);
    }
  } else {
    // Only the last ":" is split off, and the host check refuses those that remain, so "a:b:80" is
    // no valid authority. A ":" with nothing behind it counts as no port.
    size_t pc = host.rfind(':');
    if (pc != std::string::npos) {
      port = host.substr(pc + 1);
      host.resize(pc);
    }
    for (unsigned char c : host) {
      if (!IsValidHostChar(c))
        return false;
    }
  }
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  if (!port.empty()) {
    // Leading zeros go first, so "00080" becomes "80" and counts as the default port; zeros alone
    // become "0". The length test then keeps std::stoi within its range, as it would throw on a
    // very long number.
    size_t nz = port.find_first_not_of('0');
    port = nz == std::string::npos ? "0" : port.substr(nz);
    if (port.size() > 5 || std::stoi(port) > 65535)
      return false;
  }
  // Runs after the zeros are stripped, since the comparison is textual.
  const char* default_port = DefaultPort(url->scheme);
  if (default_port && port == default_port)
    port.clear();
  url->host = plat::Lower(host);
  url->port = port;
  if (special && url->scheme != "file" && url->host.empty())
    return false;
  // A file URL may name a host but not a port.
  if (url->scheme == "file" && !port.empty())
    return false;

  if (path.empty())
    path = "/";
  // Happens for a file URL without a slash: "file:a/b" gets the path "/a/b". RemoveDotSegments
  // skips the first character, so the slash must be there.
  if (path[0] != '/')
    path = "/" + path;
  url->path = RemoveDotSegments(EscapeComponent(path, "\"<>`{}"));
  return true;
}

// ------------------------------------------------------------------------------- MIME

struct MimeMapping {
  // Types and extensions are stored in lower case, because lookups lower-case their input and then
  // compare exactly.
  const char* mime;
  const char* extensions;  // comma-separated, the preferred one first
};

// Earlier rows win for an extension.
const MimeMapping kMimeMappings[] = {
    {"text/html", "html,htm,shtml,shtm,ehtml"},
    {"text/css", "css"},
    {"application/javascript", "js,mjs"},
    {"application/json", "json"},
    {"application/wasm", "wasm"},
    {"application/xhtml+xml", "xhtml,xht,xhtm"},
    {"image/gif", "gif"},
    {"image/jpeg", "jpeg,jpg,jfif,pjpeg,pjp"},
    {"image/png", "png"},
    {"image/apng", "apng"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg,svgz"},
    {"image/x-icon", "ico"},
    {"image/tiff", "tiff,tif"},
    {"audio/mpeg", "mp3"},
    {"audio/wav", "wav"},
    {"audio/ogg", "ogg,oga,opus"},
    {"audio/flac", "flac"},
    {"audio/webm", "weba"},
    {"audio/mp4", "m4a"},
    {"video/webm", "webm"},
    {"video/mp4", "mp4,m4v"},
    {"video/ogg", "ogv,ogm"},
    {"video/mpeg", "mpeg,mpg"},
    {"video/x-flv", "flv"},
    {"font/ttf", "ttf"},
    {"font/otf", "otf"},
    {"font/woff", "woff"},
    {"font/woff2", "woff2"},
    {"text/xml", "xml,xsl,xbl,xslt"},
    {"text/plain", "txt,text"},
    {"text/csv", "csv"},
    {"text/calendar", "ics"},
    {"application/pdf", "pdf"},
    {"application/zip", "zip"},
    {"application/octet-stream", "bin,exe,com"},
    {"application/x-shockwave-flash", "swf,swl"},
    {"application/x-x509-ca-cert", "cer,crt"},
    {"application/vnd.apple.mpegurl", "m3u8"},
    {"multipart/related", "mht,mhtml"},
};

std::vector<std::string> SplitExtensions(const char* list) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = list;; ++p) {
    // The terminator counts as a separator, so the last extension is stored before the loop ends;
    // "js,mjs" gives two entries.
    if (*p == ',' || *p == '\0') {
      out.push_back(cur);
      cur.clear();
      if (*p == '\0')
        break;
    } else {
      cur.push_back(*p);
    }
  }
  return out;
}

// -------------------------------------------------------------------------- base64

const char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64Chars for one character: "A" is 0, "a" 26 and "0" 52. Anything else, "="
// included, gives -1, so padding must be removed beforehand.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// --------------------------------------------------------------------- URI escaping

bool MayUnescapeAscii(unsigned char c, int rules) {
  // Decides whether an escaped ASCII byte may appear as itself; for the groups below the caller
  // must ask by flag, since unescaping them can change how a URL is read.
  if (c == ' ')
    return rules & UU_SPACES;
  if (c == '/' || c == '\\')
    return rules & UU_PATH_SEPARATORS;
  // Tested before strchr, which would otherwise find a zero byte as the terminator of its list.
  if (c < 0x20 || c == 0x7F)
    return rules & UU_SPOOFING_AND_CONTROL_CHARS;
  // "%" is in this group. With the flag "%2541" becomes "%41"; without it the text stays "%2541".
  if (std::strchr("#$%&+,;=?@", c))
    return rules & UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS;
  return true;
}

}  // namespace

bool CefParseURL(const CefString& url, CefURLParts& parts) {
  ParsedUrl parsed;
  // |parts| is written only after the whole URL has parsed, so a failure leaves the caller's
  // object as it was.
  if (url.empty() || !ParseUrl(url.ToString(), &parsed))
    return false;
  parts.spec = parsed.Spec();
  parts.scheme = parsed.scheme;
  parts.username = parsed.username;
  parts.password = parsed.password;
  parts.host = parsed.host;
  parts.port = parsed.port;
  parts.origin = parsed.Origin();
  parts.path = parsed.path;
  parts.query = parsed.query;
  parts.fragment = parsed.fragment;
  return true;
}

bool CefCreateURL(const CefURLParts& parts, CefString& url) {
  std::string text;
  // A given spec wins, and the other parts are then ignored.
  if (!parts.spec.empty()) {
    text = parts.spec.ToString();
  } else {
    std::string scheme = plat::Lower(parts.scheme.ToString());
    if (scheme.empty())
      return false;
    std::string host = parts.host.ToString();
    std::string path = parts.path.ToString();
    const bool special = IsSpecialScheme(scheme);
    // A user name, password or port exist only in an authority, and a query after a path
    // only in a hierarchical URL ("foo:///p?q"); a path beginning with "//" would itself be
    // read as an authority. Without one these would be lost or name a host.
    const bool authority = !host.empty() || special || !parts.username.empty() ||
                           !parts.password.empty() || !parts.port.empty() ||
                           path.compare(0, 2, "//") == 0 ||
                           (!parts.query.empty() && (path.empty() || path[0] == '/'));
    if (authority) {
      // Such a URL's host cannot be empty: "http:///x" would read "x" as the host.
      if (host.empty() && special && scheme != "file")
        return false;
      text = scheme + "://";
      // Escaped as the parser escapes them, so that a delimiter in a user name or password
      // ("#", "/", "?", "@") cannot end the user information early and name another host.
      // A password without a user name is kept (":pw@").
      if (!parts.username.empty() || !parts.password.empty()) {
        text += EscapeComponent(parts.username.ToString(), kUsernameEscapes);
        if (!parts.password.empty())
          text += ":" + EscapeComponent(parts.password.ToString(), kPasswordEscapes);
        text += "@";
      }
      text += host;
      if (!parts.port.empty())
        text += ":" + parts.port.ToString();
      // The path follows the authority after a "/": host "h" and path "x" are "h/x", not "hx".
      if (!path.empty() && path[0] != '/')
        path.insert(0, "/");
    } else {
      // With neither authority nor path nothing but the scheme would remain.
      if (path.empty())
        return false;
      text = scheme + ":";
    }
    text += path;
    if (!parts.query.empty())
      text += "?" + parts.query.ToString();
    if (!parts.fragment.empty())
      text += "#" + parts.fragment.ToString();
  }
  ParsedUrl parsed;
  if (!ParseUrl(text, &parsed))
    return false;
  url = parsed.Spec();
  return true;
}

CefString CefGetMimeType(const CefString& extension) {
  std::string ext = plat::Lower(extension.ToString());
  // One leading dot is accepted, so ".HTML" and "html" both give "text/html".
  if (!ext.empty() && ext[0] == '.')
    ext.erase(0, 1);
  if (ext.empty())
    return CefString();
  // A linear search where the first row naming the extension decides; an unknown extension gives
  // an empty string.
  for (const MimeMapping& m : kMimeMappings) {
    for (const std::string& e : SplitExtensions(m.extensions)) {
      if (e == ext)
        return CefString(m.mime);
    }
  }
  return CefString();
}

void CefGetExtensionsForMimeType(const CefString& mime_type, std::vector<CefString>& extensions) {
  std::string mime = plat::Lower(mime_type.ToString());
  bool wildcard = mime.size() > 2 && mime.compare(mime.size() - 2, 2, "/*") == 0;
  std::string prefix = wildcard ? mime.substr(0, mime.size() - 1) : std::string();
  for (const MimeMapping& m : kMimeMappings) {
    bool match =
        wildcard ? std::string(m.mime).compare(0, prefix.size(), prefix) == 0 : mime == m.mime;
    if (!match)
      continue;
    for (const std::string& e : SplitExtensions(m.extensions)) {
      CefString ce(e);
      // Appends to what the caller passed in and skips entries already there, so repeated calls
      // can gather several types.
      if (std::find(extensions.begin(), extensions.end(), ce) == extensions.end())
        extensions.push_back(ce);
    }
  }
}

CefString CefBase64Encode(const void* data, size_t data_size) {
  if (!data || data_size == 0)
    return CefString();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data_size + 2) / 3 * 4);
  size_t i = 0;
  // Three bytes form 24 bits, which are cut into four groups of 6. The condition keeps i + 2
  // inside the data.
  for (; i + 2 < data_size; i += 3) {
    uint32_t v = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    out.push_back(kBase64Chars[v >> 18]);
    out.push_back(kBase64Chars[(v >> 12) & 63]);
    out.push_back(kBase64Chars[(v >> 6) & 63]);
    out.push_back(kBase64Chars[v & 63]);
  }
  // One or two bytes are left; the missing ones count as zero and "=" fills the group. The single
  // byte "M" (77) gives 19 and 16, so "TQ==".
  if (i < data_size) {
    uint32_t v = uint32_t{p[i]} << 16 | (i + 1 < data_size ? uint32_t{p[i + 1]} << 8 : 0);
    out.push_back(kBase64Chars[v >> 18]);
    out.push_back(kBase64Chars[(v >> 12) & 63]);
    out.push_back(i + 1 < data_size ? kBase64Chars[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
  std::string in = data.ToString();
  if (in.empty())
    return nullptr;
  size_t len = in.size();
  size_t pad = 0;
  // Takes off at most two "="; a third stays in the data and is refused as an invalid character.
  while (len > 0 && in[len - 1] == '=' && pad < 2) {
    --len;
    ++pad;
  }
  if (pad > 0 && in.size() % 4 != 0)
    return nullptr;  // padding only completes a group of four
  // A single left-over character holds 6 bits, too few for a byte. Unpadded input of the other
  // lengths is accepted, so "TQ" decodes like "TQ==".
  if (len % 4 == 1)
    return nullptr;
  std::vector<uint8_t> out;
  out.reserve(len / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < len; ++i) {
    int v = Base64Value(in[i]);
    if (v < 0)
      return nullptr;
    // Older bits are shifted out at the top, which does no harm: only the lowest |bits| bits are
    // still pending.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // For "TQ" the accumulator is 19 * 64 + 16 = 1232 with 12 bits; shifting by 4 gives 77, "M",
    // and 4 bits remain.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // The remaining bits must be zero, so each byte sequence has one spelling of its last character:
  // "TQ==" passes, "TR==" leaves a 1 and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return nullptr;  // stray bits in the last character
  return CefBinaryValue::Create(out.data(), out.size());
}

CefString CefURIEncode(const CefString& text, bool use_plus) {
  std::string in = text.ToString();
  std::string out;
  for (unsigned char c : in) {
    // The zero byte is excluded by hand because strchr would match it. "+" is not in the list and
    // becomes "%2B", so with |use_plus| a "+" in the output can only mean a blank: "a b+c" gives
    // "a+b%2Bc". Non-ASCII text is escaped byte by byte.
    if (std::isalnum(c) || (c != '\0' && std::strchr("-_.!~*'()", c)))
      out.push_back(static_cast<char>(c));
    else if (c == ' ' && use_plus)
      out.push_back('+');
    else
      AppendEscaped(&out, c);
  }
  return out;
}

CefString CefURIDecode(const CefString& text,
                       bool convert_to_utf8,
                       cef_uri_unescape_rule_t unescape_rule) {
  std::string in = text.ToString();
  int rules = unescape_rule;
  if (rules == UU_NONE)
    return text;
  // First pass: decode every escape into bytes, remembering which came from escapes.
  std::string bytes;
  // Runs parallel to |bytes|, as |source| does, so one index serves the three; each must grow by
  // one entry per decoded byte.
  std::vector<bool> escaped;
  std::vector<size_t> source;  // start of the escape in |in|
  for (size_t i = 0; i < in.size(); ++i) {
    // An incomplete or non-hex escape is not an error: its "%" is copied as an ordinary character.
    if (in[i] == '%' && i + 2 < in.size() && plat::HexDigitValue(in[i + 1]) >= 0 &&
        plat::HexDigitValue(in[i + 2]) >= 0) {
      bytes.push_back(
          static_cast<char>(plat::HexDigitValue(in[i + 1]) * 16 + plat::HexDigitValue(in[i + 2])));
      escaped.push_back(true);
      source.push_back(i);
      i += 2;
    } else {
      char c = in[i];
      // Only a literal "+" becomes a blank; an escaped one, "%2B", takes the branch above and
      // stays a plus.
      if (c == '+' && (rules & UU_REPLACE_PLUS_WITH_SPACE))
        c = ' ';
      bytes.push_back(c);
      escaped.push_back(false);
      source.push_back(i);
    }
  }
  std::string out;
  // Second pass: decides for each byte whether its decoded form or its original escape goes out.
  // Output is never scanned again, so a "%" produced here cannot start a new escape.
  for (size_t k = 0; k < bytes.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(bytes[k]);
    if (!escaped[k]) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c < 0x80) {
      if (MayUnescapeAscii(c, rules))
        out.push_back(static_cast<char>(c));
      else
        out.append(in, source[k], 3);
      continue;
    }
    // Without the UTF-8 requirement, high bytes go out as they are, valid sequence or not.
    if (!convert_to_utf8) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // A multi-byte character is unescaped only when all of it is escaped valid UTF-8.
    size_t n = plat::Utf8SequenceLength(bytes.data() + k, bytes.size() - k);
    bool all_escaped = n > 0;
    // A character made partly of raw bytes is not joined: its escaped lead byte goes back out as
    // an escape and the following bytes are judged one by one.
    for (size_t j = 1; j < n && all_escaped; ++j)
      all_escaped = escaped[k + j];
    if (all_escaped) {
      out.append(bytes, k, n);
      // The loop adds the last step itself: for "%C3%A9" n is 2, so k moves on by 1 here and by 1
      // there.
      k += n - 1;
    } else {
      out.append(in, source[k], 3);
    }
  }
  return out;
}
