// The page shown in place of a main frame whose server certificate failed: the failed URL,
// the error's name and code, and the certificate's details. The builders keep no state;
// the request handler calls them on the engine's UI thread. Every text taken from the
// request or the certificate is HTML-escaped before it goes into the page.
#pragma once

#include <string>

#include "include/cef_frame.h"
#include "include/cef_values.h"
#include "include/cef_x509_certificate.h"

namespace pagecore {

// &, <, >, " and ' as character references.
std::string HtmlEscape(const std::string& text);

// The error page for |url| and |code|, with |info_html| (already HTML) appended when not
// empty.
std::string ErrorPageHtml(const std::string& url, int code, const std::string& info_html);
// Loads ErrorPageHtml as a data URI into |frame| (nothing without a frame).
void ShowErrorPage(CefRefPtr<CefFrame> frame,
                   const std::string& url,
                   int code,
                   const std::string& info_html);
// "data:" + MIME type + ";base64," + the base64 text, URI-encoded (no plus form).
std::string MakeDataUri(const std::string& data, const std::string& mime_type);
// The engine's name of a network error code, "UNKNOWN" for codes without one.
std::string NetErrorName(int code);
std::string CertificateInfoHtml(CefRefPtr<CefX509Certificate> cert, int status);
// The texts of the known status bits, each followed by "<br/>"; "&nbsp;" when none.
std::string CertStatusHtml(int status);
// "March 7, 2025 09:05:00"; "Unspecified" for the empty time or 1970-01-01 00:00:00;
// "Invalid" as the month name for a month outside 1..12.
std::string CertTimeText(const CefTime& time);
// The bytes in standard base64; "&nbsp;" without a value.
std::string BytesToBase64Text(CefRefPtr<CefBinaryValue> value);

}  // namespace pagecore
