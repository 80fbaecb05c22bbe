/*
 * Builds the HTML page for a failed load and puts it into a frame as a data URI. ShowErrorPage
 * wraps the result of ErrorPageHtml, which takes the certificate details as finished HTML;
 * CertificateInfoHtml makes such a block from a certificate and its status bits. The smaller
 * helpers turn one value each into cell text, with "&nbsp;" standing for a missing value so that
 * the table cell is not empty. Escaping happens where outside text enters, so finished pieces must
 * not be escaped a second time.
 */
#include "ceflib/common/browser/cert_error_page.h"

#include <cstdio>
#include <vector>

#include "include/cef_parser.h"

namespace pagecore {
namespace {

// One shape for two tables: |code| is the error code itself in kNetErrors, but a bit position, not
// a mask, in kCertStatusBits.
struct NamedCode {
  int code;
  const char* name;
};

constexpr NamedCode kNetErrors[] = {
    {0, "ERR_NONE"},
    {-2, "ERR_FAILED"},
    {-3, "ERR_ABORTED"},
    {-4, "ERR_INVALID_ARGUMENT"},
    {-5, "ERR_INVALID_HANDLE"},
    {-6, "ERR_FILE_NOT_FOUND"},
    {-7, "ERR_TIMED_OUT"},
    {-8, "ERR_FILE_TOO_BIG"},
    {-9, "ERR_UNEXPECTED"},
    {-10, "ERR_ACCESS_DENIED"},
    {-11, "ERR_NOT_IMPLEMENTED"},
    {-100, "ERR_CONNECTION_CLOSED"},
    {-101, "ERR_CONNECTION_RESET"},
    {-102, "ERR_CONNECTION_REFUSED"},
    {-103, "ERR_CONNECTION_ABORTED"},
    {-104, "ERR_CONNECTION_FAILED"},
    {-105, "ERR_NAME_NOT_RESOLVED"},
    {-106, "ERR_INTERNET_DISCONNECTED"},
    {-107, "ERR_SSL_PROTOCOL_ERROR"},
    {-108, "ERR_ADDRESS_INVALID"},
    {-109, "ERR_ADDRESS_UNREACHABLE"},
    {-110, "ERR_SSL_CLIENT_AUTH_CERT_NEEDED"},
    {-111, "ERR_TUNNEL_CONNECTION_FAILED"},
    {-112, "ERR_NO_SSL_VERSIONS_ENABLED"},
    {-113, "ERR_SSL_VERSION_OR_CIPHER_MISMATCH"},
    {-114, "ERR_SSL_RENEGOTIATION_REQUESTED"},
    {-200, "ERR_CERT_COMMON_NAME_INVALID"},
    {-201, "ERR_CERT_DATE_INVALID"},
    {-202, "ERR_CERT_AUTHORITY_INVALID"},
    {-203, "ERR_CERT_CONTAINS_ERRORS"},
    {-204, "ERR_CERT_NO_REVOCATION_MECHANISM"},
    {-205, "ERR_CERT_UNABLE_TO_CHECK_REVOCATION"},
    {-206, "ERR_CERT_REVOKED"},
    {-207, "ERR_CERT_INVALID"},
    {-217, "ERR_CERT_END"},
    {-300, "ERR_INVALID_URL"},
    {-301, "ERR_DISALLOWED_URL_SCHEME"},
    {-302, "ERR_UNKNOWN_URL_SCHEME"},
    {-310, "ERR_TOO_MANY_REDIRECTS"},
    {-311, "ERR_UNSAFE_REDIRECT"},
    {-312, "ERR_UNSAFE_PORT"},
    {-320, "ERR_INVALID_RESPONSE"},
    {-321, "ERR_INVALID_CHUNKED_ENCODING"},
    {-322, "ERR_METHOD_NOT_SUPPORTED"},
    {-323, "ERR_UNEXPECTED_PROXY_AUTH"},
    {-324, "ERR_EMPTY_RESPONSE"},
    {-325, "ERR_RESPONSE_HEADERS_TOO_BIG"},
    {-400, "ERR_CACHE_MISS"},
    {-501, "ERR_INSECURE_RESPONSE"},
};

// Certificate status bits and their texts, in display order.
constexpr NamedCode kCertStatusBits[] = {
    {0, "CERT_STATUS_COMMON_NAME_INVALID"},
    {1, "CERT_STATUS_DATE_INVALID"},
    {2, "CERT_STATUS_AUTHORITY_INVALID"},
    {4, "CERT_STATUS_NO_REVOCATION_MECHANISM"},
    {5, "CERT_STATUS_UNABLE_TO_CHECK_REVOCATION"},
    {6, "CERT_STATUS_REVOKED"},
    {7, "CERT_STATUS_INVALID"},
    {8, "CERT_STATUS_WEAK_SIGNATURE_ALGORITHM"},
    {10, "CERT_STATUS_NON_UNIQUE_NAME"},
    {11, "CERT_STATUS_WEAK_KEY"},
    {13, "CERT_STATUS_PINNED_KEY_MISSING"},
    {14, "CERT_STATUS_NAME_CONSTRAINT_VIOLATION"},
    {15, "CERT_STATUS_VALIDITY_TOO_LONG"},
    {16, "CERT_STATUS_IS_EV"},
    {17, "CERT_STATUS_REV_CHECKING_ENABLED"},
    {19, "CERT_STATUS_SHA1_SIGNATURE_PRESENT"},
    {20, "CERT_STATUS_CT_COMPLIANCE_FAILED"},
};

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// The display name comes from the certificate, so it is escaped here; the "&nbsp;" for a missing
// principal is markup already and must stay as it is.
std::string PrincipalName(CefRefPtr<CefX509CertPrincipal> principal) {
  return principal ? HtmlEscape(principal->GetDisplayName().ToString()) : "&nbsp;";
}

// |label| goes in unescaped and so has to be plain fixed text; the value is base64, which holds no
// character special to HTML.
std::string EncodedCell(const char* label, CefRefPtr<CefBinaryValue> value) {
  return std::string("<tr><td>") + label + "</td><td style=\"max-width:800px;overflow:scroll;\">" +
         BytesToBase64Text(value) + "</td></tr>";
}

}  // namespace

// Works in one pass over the input, so the ampersands it adds are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters pass through unchanged, as the five
// special characters are ASCII.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The escaped URL serves both as a quoted attribute and as visible text, which is why quotes have
// to be escaped too. |info_html| is inserted as it is, so its maker must already have escaped any
// outside text.
std::string ErrorPageHtml(const std::string& url, int code, const std::string& info_html) {
  const std::string safe_url = HtmlEscape(url);
  std::string page =
      "<html><head><title>Page failed to load</title></head><body bgcolor=\"white\">"
      "<h3>Page failed to load.</h3>URL: <a href=\"" +
      safe_url + "\">" + safe_url + "</a><br/>Error: " + NetErrorName(code) + " (" +
      std::to_string(code) + ")";
  if (!info_html.empty())
    page += "<br/>" + info_html;
  page += "</body></html>";
  return page;
}

void ShowErrorPage(CefRefPtr<CefFrame> frame,
                   const std::string& url,
                   int code,
                   const std::string& info_html) {
  if (frame)
    frame->LoadURL(MakeDataUri(ErrorPageHtml(url, code, info_html), "text/html"));
}

// Base64 can contain "+", "/" and "=", which have meanings of their own in a URI, hence the second
// encoding: "<b>" is "PGI+" in base64 and ends up as "PGI%2B".
std::string MakeDataUri(const std::string& data, const std::string& mime_type) {
  return "data:" + mime_type + ";base64," +
         CefURIEncode(CefBase64Encode(data.data(), data.size()), false).ToString();
}

// A code missing from the table is still identifiable on the page, since ErrorPageHtml prints the
// number next to the name, as in "UNKNOWN (-999)".
std::string NetErrorName(int code) {
  for (const NamedCode& entry : kNetErrors) {
    if (entry.code == code)
      return entry.name;
  }
  return "UNKNOWN";
}

// Status 5 has bits 0 and 2 set and lists the common name and authority texts, in table order.
// Bits without an entry are passed over, so status 8, which is bit 3 alone, gives "&nbsp;".
std::string CertStatusHtml(int status) {
  std::string out;
  const unsigned bits = static_cast<unsigned>(status);
  for (const NamedCode& entry : kCertStatusBits) {
    if (bits & (1u << entry.code))
      out += std::string(entry.name) + "<br/>";
  }
  return out.empty() ? "&nbsp;" : out;
}

std::string CertTimeText(const CefTime& time) {
  // The month is checked first because it guards two later steps: the conversion by GetTimeT and
  // the index into kMonths, where month 3 reads entry 2. A non-empty time with month 13 skips both
  // and prints "Invalid" with the other fields unchanged.
  const bool month_known = time.month >= 1 && time.month <= 12;
  if (time.IsEmpty() || (month_known && time.GetTimeT() == 0))
    return "Unspecified";
  char text[128];
  std::snprintf(text, sizeof(text), "%s %d, %d %02d:%02d:%02d",
                month_known ? kMonths[time.month - 1] : "Invalid", time.day_of_month, time.year,
                time.hour, time.minute, time.second);
  return text;
}

std::string BytesToBase64Text(CefRefPtr<CefBinaryValue> value) {
  if (!value)
    return "&nbsp;";
  std::vector<char> bytes(value->GetSize());
  // A present value of zero bytes skips the read and is encoded as empty text, unlike a missing
  // value, which gives "&nbsp;".
  if (!bytes.empty())
    value->GetData(bytes.data(), bytes.size(), 0);
  return CefBase64Encode(bytes.data(), bytes.size()).ToString();
}

// |cert| must not be null, as it is used without a test. The names are escaped in PrincipalName;
// the other cells hold fixed texts, numbers or base64.
std::string CertificateInfoHtml(CefRefPtr<CefX509Certificate> cert, int status) {
  std::string html =
      "<h3>X.509 Certificate Information:</h3><table border=1><tr><th>Field</th><th>Value</th>"
      "</tr>";
  // Status 0 has no bits to list, so the row is left out.
  if (status != 0)
    html += "<tr><td>Status</td><td>" + CertStatusHtml(status) + "</td></tr>";
  html += "<tr><td>Subject</td><td>" + PrincipalName(cert->GetSubject()) +
          "</td></tr><tr><td>Issuer</td><td>" + PrincipalName(cert->GetIssuer()) +
          "</td></tr><tr><td>Serial #*</td><td>" + BytesToBase64Text(cert->GetSerialNumber()) +
          "</td></tr><tr><td>Valid Start</td><td>" + CertTimeText(cert->GetValidStart()) +
          "</td></tr><tr><td>Valid Expiry</td><td>" + CertTimeText(cert->GetValidExpiry()) +
          "</td></tr>";
  // The issuer-chain getters replace the list they are given, so the certificate's own
  // rows go in front once the chain has been read.
  CefX509Certificate::IssuerChainBinaryList der_chain, pem_chain;
  cert->GetDEREncodedIssuerChain(der_chain);
  cert->GetPEMEncodedIssuerChain(pem_chain);
  der_chain.insert(der_chain.begin(), cert->GetDEREncoded());
  pem_chain.insert(pem_chain.begin(), cert->GetPEMEncoded());
  // Row pairs match by index and stop at the shorter list. Index 0 is the certificate itself, so
  // two issuers in both lists give three pairs.
  for (size_t i = 0; i < der_chain.size() && i < pem_chain.size(); ++i)
    html += EncodedCell("DER Encoded*", der_chain[i]) + EncodedCell("PEM Encoded*", pem_chain[i]);
  html += "</table> * Displayed value is base64 encoded.";
  return html;
}

}  // namespace pagecore
