// JSON reading and writing with the engine's rules (see include/cef_parser.h).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "base/common/json_escape.h"
#include "base/common/text.h"
#include "base/common/utf8.h"
#include "common/value_node.h"
#include "include/cef_parser.h"

namespace cefshim {
namespace {

// The root container has depth 1, so 200 nested containers are accepted and the 201st is refused.
// The limit bounds the recursion between ParseValue, ParseArray and ParseObject.
constexpr int kMaxDepth = 200;

// ------------------------------------------------------------------------------ reader

class JsonReader {
 public:
  // The buffer is borrowed and need not end in a NUL. It must outlive the reader, because
  // ErrorMessage walks it again after parsing.
  JsonReader(const char* data, size_t size, int options)
      : p_(data), begin_(data), end_(data + size), options_(options) {}

  bool Parse(ValueNode* out) {
    if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF &&
        static_cast<unsigned char>(p_[1]) == 0xBB && static_cast<unsigned char>(p_[2]) == 0xBF)
      p_ += 3;  // a UTF-8 byte-order mark
    if (!SkipWhitespace() || !ParseValue(out, 0))
      return false;
    if (!SkipWhitespace())
      return false;
    // Only blanks and comments may follow the root value, so "1 2" fails at the "2".
    if (p_ != end_)
      return Error(JSON_UNEXPECTED_DATA_AFTER_ROOT);
    return true;
  }

  cef_json_parser_error_t error() const { return error_; }

  std::string ErrorMessage() const {
    static const char* const kTexts[] = {
        "",
        "Invalid escape sequence.",
        "Syntax error.",
        "Unexpected token.",
        "Trailing comma not allowed.",
        "Too much nesting.",
        "Unexpected data after root element.",
        "Unsupported encoding. JSON must be UTF-8.",
        "Dictionary keys must be quoted.",
    };
    int line = 1, column = 1;
    for (const char* q = begin_; q < error_at_ && q < end_; ++q) {
      if (*q == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "Line: " + std::to_string(line) + ", column: " + std::to_string(column) + ", " +
           kTexts[error_ < JSON_PARSE_ERROR_COUNT ? error_ : JSON_SYNTAX_ERROR];
  }

 private:
  // Keeps the first error and its position, so a caller further up cannot replace the precise
  // cause. It returns false so that a parse method can report and leave in one statement. Callers
  // that want another position move p_ before calling.
  bool Error(cef_json_parser_error_t e) {
    if (error_ == JSON_NO_ERROR) {
      error_ = e;
      error_at_ = p_;
    }
    return false;
  }

  // Skips blanks and // or /* */ comments; false on an unterminated comment.
  bool SkipWhitespace() {
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
        // Stops at the line break without consuming it; the next round of the outer loop skips it
        // as a blank.
        while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
          ++p_;
      } else if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
        const char* start = p_;
        p_ += 2;
        while (p_ + 1 < end_ && !(p_[0] == '*' && p_[1] == '/'))
          ++p_;
        if (p_ + 1 >= end_) {
          // Moves back so that the error points at the comment's opening instead of the end of the
          // text.
          p_ = start;
          return Error(JSON_SYNTAX_ERROR);
        }
        p_ += 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Expects p_ on the value's first character, with blanks already skipped, and leaves it just
  // past the value on success. depth is the number of containers already open around this value.
  bool ParseValue(ValueNode* out, int depth) {
    if (p_ >= end_)
      return Error(JSON_UNEXPECTED_TOKEN);
    switch (*p_) {
      case '{':
        return ParseObject(out, depth + 1);
      case '[':
        return ParseArray(out, depth + 1);
      case '"': {
        std::string s;
        if (!ParseString(&s))
          return false;
        *out = ValueNode::String(std::move(s));
        return true;
      }
      case 't':
        return ParseLiteral("true", ValueNode::Bool(true), out);
      case 'f':
        return ParseLiteral("false", ValueNode::Bool(false), out);
      case 'n':
        return ParseLiteral("null", ValueNode::Null(), out);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))
          return ParseNumber(out);
        return Error(JSON_UNEXPECTED_TOKEN);
    }
  }

  // Does not look at what follows the word. In "nullx" the literal is accepted and the "x" is
  // refused by whoever reads on: Parse at the root, NextMember inside a container.
  bool ParseLiteral(const char* word, ValueNode value, ValueNode* out) {
    size_t n = std::char_traits<char>::length(word);
    if (static_cast<size_t>(end_ - p_) < n || std::char_traits<char>::compare(p_, word, n) != 0)
      return Error(JSON_SYNTAX_ERROR);
    p_ += n;
    *out = std::move(value);
    return true;
  }

  // False when there is no digit at all, which is how "-", "1." and "1e" are refused.
  bool ReadDigits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
      ++p_;
    return p_ != start;
  }

  bool ParseNumber(ValueNode* out) {
    const char* start = p_;
    if (*p_ == '-')
      ++p_;
    const char* int_start = p_;
    if (!ReadDigits())
      return Error(JSON_SYNTAX_ERROR);
    // int_start lies after the minus sign, so "-01" is refused like "01", while "0" and "0.5"
    // pass.
    if (p_ - int_start > 1 && *int_start == '0')
      return Error(JSON_SYNTAX_ERROR);  // no leading zeros
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (!ReadDigits())
        return Error(JSON_SYNTAX_ERROR);
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
        ++p_;
      if (!ReadDigits())
        return Error(JSON_SYNTAX_ERROR);
    }
    // The input may lack a terminating NUL, which strtod needs, so the number is copied first.
    std::string text(start, p_);
    // A whole number that fits an int stays an int. One that does not, such as 2147483648, makes
    // from_chars report a range error and falls through to the double path.
    if (integral) {
      int value = 0;
      auto res = std::from_chars(text.data(), text.data() + text.size(), value);
      if (res.ec == std::errc() && res.ptr == text.data() + text.size()) {
        *out = ValueNode::Int(value);
        return true;
      }
    }
    char* parsed_end = nullptr;
    double d = std::strtod(text.c_str(), &parsed_end);
    // An overflow such as 1e999 turns into infinity and is refused, as is a number that strtod
    // reads only in part.
    if (parsed_end != text.c_str() + text.size() || !std::isfinite(d)) {
      p_ = start;
      return Error(JSON_SYNTAX_ERROR);
    }
    *out = ValueNode::Double(d);
    return true;
  }

  // Needs exactly this many hex digits and moves p_ only on success.
  bool ReadHex(int digits, uint32_t* out) {
    if (end_ - p_ < digits)
      return false;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      int h = plat::HexDigitValue(p_[i]);
      if (h < 0)
        return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    p_ += digits;
    *out = v;
    return true;
  }

  // Encodes one code point in one to four bytes. 0xE9 takes the second branch: 0xC0 | 3 and 0x80 |
  // 0x29 give the bytes C3 A9.
  static void AppendUtf8(std::string* s, uint32_t cp) {
    if (cp < 0x80) {
      s->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Length of the valid UTF-8 sequence at p_, 0 when invalid.
  size_t Utf8SequenceLength() const {
    return plat::Utf8SequenceLength(p_, static_cast<size_t>(end_ - p_));
  }

  // Expects p_ on the opening quote and leaves it after the closing one. Decoded text is appended
  // to out, so on failure out may hold a partial string, which the callers drop.
  bool ParseString(std::string* out) {
    ++p_;  // opening quote
    while (p_ < end_) {
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') {
        size_t n = Utf8SequenceLength();
        if (n == 0)
          return Error(JSON_UNSUPPORTED_ENCODING);
        out->append(p_, n);
        p_ += n;
        continue;
      }
      // Remembered so that every bad escape is reported at its backslash, however far the digits
      // were read.
      const char* escape_at = p_;
      ++p_;
      // A text that ends right after a backslash is reported as an unterminated string, not as a
      // bad escape.
      if (p_ >= end_)
        break;
      char e = *p_++;
      uint32_t cp = 0;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out->push_back(e);
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'v':
          out->push_back('\v');
          break;
        // Like \v above, an extension to standard JSON. The two digits are a code point, not a raw
        // byte, so values from 80 up become two UTF-8 bytes.
        case 'x':
          if (!ReadHex(2, &cp)) {
            p_ = escape_at;
            return Error(JSON_INVALID_ESCAPE);
          }
          AppendUtf8(out, cp);
          break;
        case 'u': {
          if (!ReadHex(4, &cp)) {
            p_ = escape_at;
            return Error(JSON_INVALID_ESCAPE);
          }
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            p_ = escape_at;
            return Error(JSON_INVALID_ESCAPE);  // a trail surrogate on its own
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') {
              p_ = escape_at;
              return Error(JSON_INVALID_ESCAPE);
            }
            p_ += 2;
            if (!ReadHex(4, &low) || low < 0xDC00 || low > 0xDFFF) {
              p_ = escape_at;
              return Error(JSON_INVALID_ESCAPE);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          p_ = escape_at;
          return Error(JSON_INVALID_ESCAPE);
      }
    }
    return Error(JSON_SYNTAX_ERROR);  // unterminated
  }

  bool ParseArray(ValueNode* out, int depth) {
    if (depth > kMaxDepth)
      return Error(JSON_TOO_MUCH_NESTING);
    ++p_;
    auto store = std::make_shared<ListStore>();
    if (!SkipWhitespace())
      return false;
    // The empty list is handled before the loop, since ParseValue would refuse the "]" as an
    // unexpected token.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      *out = ValueNode::List(std::move(store));
      return true;
    }
    // Each round starts with p_ on the first character of an item, because NextMember skips the
    // comma and the blanks after it. In "[1,,2]" the second round therefore meets a comma and
    // fails in ParseValue. The list reaches out only when it is complete.
    for (;;) {
      ValueNode item;
      if (!ParseValue(&item, depth))
        return false;
      store->items.push_back(std::move(item));
      bool done = false;
      if (!NextMember(']', &done))
        return false;
      if (done)
        break;
    }
    *out = ValueNode::List(std::move(store));
    return true;
  }

  // After a member: the closer ends the container and a comma asks for another member; a
  // comma right before the closer is a trailing comma, allowed only by the option.
  bool NextMember(char closer, bool* done) {
    if (!SkipWhitespace())
      return false;
    if (p_ >= end_)
      return Error(JSON_SYNTAX_ERROR);
    if (*p_ == closer) {
      ++p_;
      *done = true;
      return true;
    }
    if (*p_ != ',')
      return Error(JSON_SYNTAX_ERROR);
    ++p_;
    if (!SkipWhitespace())
      return false;
    // p_ is on the closer here, so a refused trailing comma is reported at the closer, not at the
    // comma.
    if (p_ < end_ && *p_ == closer) {
      if (!(options_ & JSON_PARSER_ALLOW_TRAILING_COMMAS))
        return Error(JSON_TRAILING_COMMA);
      ++p_;
      *done = true;
      return true;
    }
    *done = false;
    return true;
  }

  bool ParseObject(ValueNode* out, int depth) {
    if (depth > kMaxDepth)
      return Error(JSON_TOO_MUCH_NESTING);
    ++p_;
    auto store = std::make_shared<DictStore>();
    if (!SkipWhitespace())
      return false;
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      *out = ValueNode::Dict(std::move(store));
      return true;
    }
    for (;;) {
      // Catches text that ends right after "{" or after a comma, before the key's first character
      // is read.
      if (p_ >= end_)
        return Error(JSON_SYNTAX_ERROR);
      if (*p_ != '"')
        return Error(JSON_UNQUOTED_DICTIONARY_KEY);
      std::string key;
      if (!ParseString(&key) || !SkipWhitespace())
        return false;
      if (p_ >= end_ || *p_ != ':')
        return Error(JSON_SYNTAX_ERROR);
      ++p_;
      if (!SkipWhitespace())
        return false;
      ValueNode value;
      if (!ParseValue(&value, depth))
        return false;
      store->items[key] = std::move(value);  // a repeated key keeps the last value
      bool done = false;
      if (!NextMember('}', &done))
        return false;
      if (done)
        break;
    }
    *out = ValueNode::Dict(std::move(store));
    return true;
  }

  // The cursor stays between begin_ and end_, and each read of *p_ must come after a check against
  // end_. begin_ never moves, because ErrorMessage counts lines and columns from it.
  const char* p_;
  const char* begin_;
  const char* end_;
  int options_;
  cef_json_parser_error_t error_ = JSON_NO_ERROR;
  const char* error_at_ = nullptr;
};

// ------------------------------------------------------------------------------ writer

// The shortest text that reads back as |d|, in JavaScript's Number-to-String layout
// (plain digits from 1e-6 up to 1e21, exponent form outside).
std::string ShortestDouble(double d) {
  // Also catches negative zero, which is therefore written without its sign.
  if (d == 0)
    return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  // Splits the shortest scientific form into bare digits and an exponent. 123.5 arrives as
  // 1.235e+02, which gives the digits 1235 and the exponent 2.
  size_t e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  int exponent = std::atoi(sci.c_str() + e_pos + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.')
      digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  // k is the number of digits and n the place of the decimal point counted from the first digit.
  // 1500 has k 2 and n 4, so two zeros are added; 123.5 has k 4 and n 3, so the point falls
  // inside; 0.001 has n -2 and gets two zeros after "0."; 1e21 has n 22 and takes the exponent
  // form.
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;
  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    out = digits.substr(0, 1);
    if (k > 1)
      out += "." + digits.substr(1);
    int e = n - 1;
    out += e >= 0 ? "e+" : "e-";
    out += std::to_string(e >= 0 ? e : -e);
  }
  return sign + out;
}

// Appends the text of a value tree to a string owned by the caller, depth first. The result tells
// whether every value had a JSON form; after a failure the string still holds partial text.
class JsonWriter {
 public:
  JsonWriter(int options, std::string* out)
      : omit_binary_(options & JSON_WRITER_OMIT_BINARY_VALUES),
        omit_double_type_(options & JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION),
        pretty_(options & JSON_WRITER_PRETTY_PRINT),
        out_(out) {}

  bool Write(const ValueNode& n) {
    bool ok = Build(n, 0);
    if (pretty_)
      out_->push_back('\n');
    return ok;
  }

 private:
  void Indent(int depth) { out_->append(static_cast<size_t>(depth) * 3, ' '); }

  void WriteDouble(double d) {
    // Writes 3.0 as "3". The range test must come before the cast, since converting a double
    // outside int64_t is undefined. The upper bound is exclusive because the maximum rounds up to
    // 2^63 as a double.
    if (omit_double_type_ && std::floor(d) == d &&
        d >= static_cast<double>(std::numeric_limits<int64_t>::min()) &&
        d < static_cast<double>(std::numeric_limits<int64_t>::max())) {
      out_->append(std::to_string(static_cast<int64_t>(d)));
      return;
    }
    std::string text = ShortestDouble(d);
    // Without ".0" the reader would turn a whole double back into an int. Text with an exponent,
    // such as "1e+21", already reads as a double.
    if (!omit_double_type_ && text.find_first_of(".eE") == std::string::npos)
      text += ".0";
    out_->append(text);
  }

  bool Build(const ValueNode& n, int depth) {
    switch (n.type) {
      case VTYPE_INVALID:
      case VTYPE_NULL:
        out_->append("null");
        return true;
      case VTYPE_BOOL:
        out_->append(n.b ? "true" : "false");
        return true;
      case VTYPE_INT:
        out_->append(std::to_string(n.i));
        return true;
      case VTYPE_DOUBLE:
        WriteDouble(n.d);
        return true;
      case VTYPE_STRING:
        plat::AppendJsonString(*out_, n.s);
        return true;
      case VTYPE_BINARY:
        // Containers skip binary items before calling Build when they are to be omitted, so with
        // that option only a binary root gets here, and it succeeds with no text. Without the
        // option the whole write fails.
        return omit_binary_;  // binary data has no JSON form
      case VTYPE_LIST: {
        out_->push_back('[');
        if (pretty_)
          out_->push_back(' ');
        // Tracks written items, not visited ones, so a skipped binary item at the front leaves no
        // stray comma.
        bool first = true;
        bool ok = true;
        for (const ValueNode& item : n.list->items) {
          if (omit_binary_ && item.type == VTYPE_BINARY)
            continue;
          if (!first) {
            out_->push_back(',');
            if (pretty_)
              out_->push_back(' ');
          }
          first = false;
          // Build stands left of && so that later items are still written after one has failed.
          // Lists stay on one line and pass depth on unchanged; only dictionaries indent further.
          ok = Build(item, depth) && ok;
        }
        if (pretty_)
          out_->push_back(' ');
        out_->push_back(']');
        return ok;
      }
      case VTYPE_DICTIONARY: {
        out_->push_back('{');
        if (pretty_)
          out_->push_back('\n');
        bool first = true;
        bool ok = true;
        for (const auto& kv : n.dict->items) {
          if (omit_binary_ && kv.second.type == VTYPE_BINARY)
            continue;
          if (!first) {
            out_->push_back(',');
            if (pretty_)
              out_->push_back('\n');
          }
          first = false;
          if (pretty_)
            Indent(depth + 1);
          plat::AppendJsonString(*out_, kv.first);
          out_->push_back(':');
          if (pretty_)
            out_->push_back(' ');
          ok = Build(kv.second, depth + 1) && ok;
        }
        if (pretty_) {
          out_->push_back('\n');
          // One level less than the members, which puts the brace under the line that opened the
          // dictionary.
          Indent(depth);
        }
        out_->push_back('}');
        return ok;
      }
    }
    return false;
  }

  bool omit_binary_;
  bool omit_double_type_;
  bool pretty_;
  std::string* out_;
};

// Runs one reader over the bytes and converts the finished tree; null means the parse failed.
// error and message may be null. error is written either way, message only on failure.
CefRefPtr<CefValue> ParseJson(const char* data,
                              size_t size,
                              cef_json_parser_options_t options,
                              cef_json_parser_error_t* error,
                              std::string* message) {
  JsonReader reader(data, size, options);
  ValueNode node;
  if (!reader.Parse(&node)) {
    if (error)
      *error = reader.error();
    if (message)
      *message = reader.ErrorMessage();
    return nullptr;
  }
  if (error)
    *error = JSON_NO_ERROR;
  return ValueFromNode(node, false);
}

}  // namespace
}  // namespace cefshim

CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options) {
  std::string text = json_string.ToString();
  return cefshim::ParseJson(text.data(), text.size(), options, nullptr, nullptr);
}

CefRefPtr<CefValue> CefParseJSON(const void* json,
                                 size_t json_size,
                                 cef_json_parser_options_t options) {
  // A null buffer with size 0 goes on to the parser, which refuses it as empty text.
  if (!json && json_size)
    return nullptr;
  return cefshim::ParseJson(static_cast<const char*>(json), json_size, options, nullptr, nullptr);
}

CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               cef_json_parser_error_t& error_code_out,
                                               CefString& error_msg_out) {
  std::string text = json_string.ToString();
  std::string message;
  CefRefPtr<CefValue> value =
      cefshim::ParseJson(text.data(), text.size(), options, &error_code_out, &message);
  // On success message is still empty, so this clears text left in the caller's string by an
  // earlier call.
  error_msg_out = message;
  return value;
}

CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options) {
  if (!node)
    return CefString();
  std::string out;
  cefshim::JsonWriter writer(options, &out);
  // Drops the partial text, so an empty result can mean a null node or a value that has no JSON
  // form.
  if (!writer.Write(node->node()))
    return CefString();
  return out;
}
