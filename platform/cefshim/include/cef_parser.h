// Text helpers of the engine: URL parsing and building, URI escaping, base64, MIME types by
// file extension, and JSON reading and writing with the engine's rules.
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_values.h"

// Splits |url| into its parts (scheme and host lower-cased, default port dropped, an empty
// path of a hierarchical URL written as "/"). False for text that is not an absolute URL.
bool CefParseURL(const CefString& url, CefURLParts& parts);
// Builds a URL from |parts| (|spec| wins when set). False when no valid URL results.
bool CefCreateURL(const CefURLParts& parts, CefString& url);

// The MIME type for a file extension without the dot ("js" -> "application/javascript");
// empty when unknown.
CefString CefGetMimeType(const CefString& extension);
// The extensions known for a MIME type ("image/jpeg" -> "jpg", "jpeg", ...); "type/*"
// matches every subtype.
void CefGetExtensionsForMimeType(const CefString& mime_type, std::vector<CefString>& extensions);

// Standard base64 with padding.
CefString CefBase64Encode(const void* data, size_t data_size);
// Null for text that is not base64 (whitespace is not accepted).
CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data);

// Percent-escapes every byte of the UTF-8 text except letters, digits and -_.!~*'();
// with |use_plus| a blank becomes "+".
CefString CefURIEncode(const CefString& text, bool use_plus);
// Undoes %XX escapes as |unescape_rule| (cef_uri_unescape_rule_t bits) allows; with
// |convert_to_utf8| the bytes are read as UTF-8 (invalid sequences keep their escapes).
CefString CefURIDecode(const CefString& text,
                       bool convert_to_utf8,
                       cef_uri_unescape_rule_t unescape_rule);

// Reads JSON. Integers that fit in 32 bits become ints, every other number a double; duplicate
// keys keep the last value; comments are skipped; nesting deeper than 200 fails. With
// JSON_PARSER_ALLOW_TRAILING_COMMAS a comma may end a list or dictionary. Null on error.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string, cef_json_parser_options_t options);
CefRefPtr<CefValue> CefParseJSON(const void* json,
                                 size_t json_size,
                                 cef_json_parser_options_t options);
// As CefParseJSON; on error fills the code and "Line: L, column: C, <reason>".
CefRefPtr<CefValue> CefParseJSONAndReturnError(const CefString& json_string,
                                               cef_json_parser_options_t options,
                                               cef_json_parser_error_t& error_code_out,
                                               CefString& error_msg_out);
// Writes compact JSON: keys ascending, doubles in their shortest round-trip form with ".0"
// added to whole values (unless JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION), strings escaped
// like every JSON writer of the client ("<" as \u003C). Empty when the value holds binary data
// and JSON_WRITER_OMIT_BINARY_VALUES is not set (with it, binary entries are left out).
CefString CefWriteJSON(CefRefPtr<CefValue> node, cef_json_writer_options_t options);
