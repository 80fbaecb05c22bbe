// The certificate error page's texts.
#include <gtest/gtest.h>

#include <string>

#include "ceflib/common/browser/cert_error_page.h"
#include "include/cef_parser.h"
#include "testing/fake_callbacks.h"

namespace {

using cefshim::fakes::FakeCertPrincipal;
using cefshim::fakes::FakeX509Certificate;

// The length comes from text.size(), so the value holds just the characters and no terminator.
// "der" is therefore three bytes, which encode to "ZGVy" without padding.
CefRefPtr<CefBinaryValue> Bytes(const std::string& text) {
  return CefBinaryValue::Create(text.data(), text.size());
}

// Each set bit with a known name adds that name and a line break, lowest bit first: bits 20 and 2
// give the name of bit 2 before that of bit 20. Bits 3 and 31 have no name, so alone they give the
// same filler as status 0.
TEST(CertErrorPageTest, StatusTexts) {
  struct Case {
    int status;
    std::string html;
  } cases[] = {
      {0, "&nbsp;"},
      {(1 << 0) | (1 << 1), "CERT_STATUS_COMMON_NAME_INVALID<br/>CERT_STATUS_DATE_INVALID<br/>"},
      {1 << 3, "&nbsp;"},
      {(1 << 20) | (1 << 2),
       "CERT_STATUS_AUTHORITY_INVALID<br/>CERT_STATUS_CT_COMPLIANCE_FAILED<br/>"},
      {1 << 31, "&nbsp;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagecore::CertStatusHtml(c.status), c.html) << c.status;
}

TEST(CertErrorPageTest, TimeTexts) {
  CefTime march;
  march.year = 2025;
  march.month = 3;
  march.day_of_month = 7;
  march.hour = 9;
  march.minute = 5;
  CefTime month13 = march;
  // An out-of-range month replaces only the month's name; day, year and clock are still printed.
  month13.month = 13;
  EXPECT_EQ(pagecore::CertTimeText(march), "March 7, 2025 09:05:00");
  EXPECT_EQ(pagecore::CertTimeText(month13), "Invalid 7, 2025 09:05:00");
  EXPECT_EQ(pagecore::CertTimeText(CefTime()), "Unspecified");
  EXPECT_EQ(pagecore::CertTimeText(CefTime(0)), "Unspecified");
}

TEST(CertErrorPageTest, ErrorNames) {
  EXPECT_EQ(pagecore::NetErrorName(-201), "ERR_CERT_DATE_INVALID");
  EXPECT_EQ(pagecore::NetErrorName(-501), "ERR_INSECURE_RESPONSE");
  EXPECT_EQ(pagecore::NetErrorName(-1), "UNKNOWN");
}

TEST(CertErrorPageTest, CertificateTableWithoutChain) {
  CefRefPtr<FakeX509Certificate> cert = new FakeX509Certificate;
  cert->subject = new FakeCertPrincipal("<b>Subject</b>");
  cert->der = Bytes("der");
  cert->pem = Bytes("pem");
  const std::string html = pagecore::CertificateInfoHtml(cert.get(), 0);
  // A status of 0 leaves the whole row out, although CertStatusHtml(0) itself would return the
  // filler.
  EXPECT_EQ(html.find("<tr><td>Status</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>&lt;b&gt;Subject&lt;/b&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>Issuer</td><td>&nbsp;</td>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>Serial #*</td><td>&nbsp;</td>"), std::string::npos);
  // Counting matters because find alone shows presence: exactly one DER and one PEM row proves
  // that an empty chain adds none.
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("DER Encoded*"), 1u);
  EXPECT_EQ(count("PEM Encoded*"), 1u);
  EXPECT_NE(html.find(">ZGVy</td>"), std::string::npos);  // base64 of "der"
  EXPECT_NE(html.find("</table> * Displayed value is base64 encoded."), std::string::npos);
}

TEST(CertErrorPageTest, CertificateRowsPrecedeTheIssuerChain) {
  CefRefPtr<FakeX509Certificate> cert = new FakeX509Certificate;
  cert->der = Bytes("der");
  cert->pem = Bytes("pem");
  // The two chains run in parallel: entry i of each describes the same issuer, and its DER cell
  // comes directly before its PEM cell.
  cert->der_chain = {Bytes("ca1"), Bytes("ca2")};
  cert->pem_chain = {Bytes("pa1"), Bytes("pa2")};
  const std::string html = pagecore::CertificateInfoHtml(cert.get(), 0);
  // base64 of "der", "pem", "ca1", "pa1", "ca2", "pa2", in that order.
  size_t at = 0;
  for (const char* cell :
       {">ZGVy</td>", ">cGVt</td>", ">Y2Ex</td>", ">cGEx</td>", ">Y2Ey</td>", ">cGEy</td>"}) {
    // Searching from the previous hit makes this a check of order as well as presence. The cells
    // all differ, so starting on the old match cannot find it again.
    const size_t found = html.find(cell, at);
    ASSERT_NE(found, std::string::npos) << cell;
    at = found;
  }
}

TEST(CertErrorPageTest, PageEscapesTheUrlAndNamesTheError) {
  // The URL is escaped, but the third argument goes in as markup unchanged, so whoever builds it
  // must escape its values first, as CertificateInfoHtml does with the subject.
  const std::string page =
      pagecore::ErrorPageHtml("https://a.example/\"><script>alert(1)</script>", -201, "<p>i</p>");
  EXPECT_NE(page.find("<title>Page failed to load</title>"), std::string::npos);
  EXPECT_NE(page.find("Error: ERR_CERT_DATE_INVALID (-201)<br/><p>i</p></body></html>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
}

TEST(CertErrorPageTest, DataUriEscapesBase64Marks) {
  // These two bytes encode to both special base64 characters and one padding mark, so all three
  // escapes are covered at once.
  const std::string uri = pagecore::MakeDataUri("\xfb\xff", "text/html");  // base64 "+/8="
  EXPECT_EQ(uri, "data:text/html;base64,%2B%2F8%3D");
}

}  // namespace
