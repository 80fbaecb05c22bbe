#include <gtest/gtest.h>

#include <string>

#include "common/cookie_match.h"
#include "common/key_codes.h"
#include "common/window_open.h"
#include "include/cef_menu_model.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

namespace {

TEST(CefParseUrlTest, SplitsAndCanonicalizes) {
  struct Case {
    const char* url;
    bool ok;
    const char* spec;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* origin;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM:443/a/./b/../c?x=1#top", true, "https://example.com/a/c?x=1#top",
       "example.com", "", "/a/c", "x=1", "https://example.com/"},
      {"http://user:pw@host:8080", true, "http://user:pw@host:8080/", "host", "8080", "/", "",
       "http://host:8080/"},
      {"coursehttps://static.site/lib.js?v=2", true, "coursehttps://static.site/lib.js?v=2",
       "static.site", "", "/lib.js", "v=2", "coursehttps://static.site/"},
      {"file:///opt/app/index.html", true, "file:///opt/app/index.html", "", "",
       "/opt/app/index.html", "", ""},
      {"about:blank", true, "about:blank", "", "", "blank", "", ""},
      {"http://h/a b", true, "http://h/a%20b", "h", "", "/a%20b", "", "http://h/"},
      {"http://[::1]:9/", true, "http://[::1]:9/", "[::1]", "9", "/", "", "http://[::1]:9/"},
      {"no scheme", false, "", "", "", "", "", ""},
      {"http://", false, "", "", "", "", "", ""},
      {"http://host:99999/", false, "", "", "", "", "", ""},
      {"http://ho st/", false, "", "", "", "", "", ""},
      {"", false, "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CefURLParts parts;
    ASSERT_EQ(c.ok, CefParseURL(c.url, parts));
    if (!c.ok)
      continue;
    EXPECT_EQ(c.spec, parts.spec.ToString());
    EXPECT_EQ(c.host, parts.host.ToString());
    EXPECT_EQ(c.port, parts.port.ToString());
    EXPECT_EQ(c.path, parts.path.ToString());
    EXPECT_EQ(c.query, parts.query.ToString());
    EXPECT_EQ(c.origin, parts.origin.ToString());
  }
}

TEST(CefParseUrlTest, CreateUrlBuildsFromParts) {
  CefURLParts parts;
  parts.scheme = "https";
  parts.host = "example.com";
  parts.path = "/p";
  parts.query = "a=1";
  CefString url;
  ASSERT_TRUE(CefCreateURL(parts, url));
  EXPECT_EQ("https://example.com/p?a=1", url.ToString());
  CefURLParts empty;
  EXPECT_FALSE(CefCreateURL(empty, url));
}

TEST(CefParseUrlTest, CreateUrlKeepsEachPartInItsPlace) {
  struct Case {
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* url;  // empty when no URL can be built
  };
  const Case cases[] = {
      // Delimiters in the user information are escaped, not read as the end of it.
      {"https", "evil.example#", "", "good.example", "", "/", "",
       "https://evil.example%23@good.example/"},
      {"https", "u", "p/x?y", "good.example", "", "/", "", "https://u:p%2Fx%3Fy@good.example/"},
      {"http", "u:v", "w:x", "h", "", "/", "", "http://u%3Av:w:x@h/"},
      // A password without a user name.
      {"http", "", "pw", "h", "8080", "/", "", "http://:pw@h:8080/"},
      // A path without its "/" still follows the host.
      {"https", "", "", "example.com", "", "p", "a=1", "https://example.com/p?a=1"},
      // No host: a special URL cannot be built; the path does not become one.
      {"http", "", "", "", "", "/x", "", ""},
      {"foo", "", "", "", "", "//evil.example/p", "", "foo:////evil.example/p"},
      // What only a hierarchical URL holds keeps its authority, though empty.
      {"foo", "", "", "", "", "/p", "q", "foo:///p?q"},
      {"foo", "u", "", "", "", "/p", "", "foo://u@/p"},
      {"file", "", "", "", "", "/opt/a", "", "file:///opt/a"},
      {"mailto", "", "", "", "", "x@y.example", "", "mailto:x@y.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.username + " " + c.password + " " + c.host + " " +
                 c.path);
    CefURLParts parts;
    parts.scheme = c.scheme;
    parts.username = c.username;
    parts.password = c.password;
    parts.host = c.host;
    parts.port = c.port;
    parts.path = c.path;
    parts.query = c.query;
    CefString url;
    ASSERT_EQ(*c.url != '\0', CefCreateURL(parts, url));
    EXPECT_EQ(c.url, url.ToString());
  }
}

TEST(CefUriTest, EncodeEscapesAllButUnreservedMarks) {
  EXPECT_EQ("a-_.!~*'()%2B%2F%3D%20%C3%A9",
            CefURIEncode("a-_.!~*'()+/= \xC3\xA9", false).ToString());
  EXPECT_EQ("a+b", CefURIEncode("a b", true).ToString());
}

TEST(CefUriTest, DecodeFollowsTheUnescapeRules) {
  struct Case {
    const char* in;
    bool utf8;
    int rules;
    const char* out;
  };
  const Case cases[] = {
      {"a%41%C3%A9", true, UU_NORMAL, "aA\xC3\xA9"},
      {"a%20b%2Fc%3Fd", true, UU_NORMAL, "a%20b%2Fc%3Fd"},
      {"a%20b%2Fc%3Fd", true,
       UU_SPACES | UU_PATH_SEPARATORS | UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS, "a b/c?d"},
      {"a+b", true, UU_NORMAL | UU_REPLACE_PLUS_WITH_SPACE, "a b"},
      {"%C3x", true, UU_NORMAL, "%C3x"},
      {"%0A", true, UU_NORMAL, "%0A"},
      {"100%", true, UU_NORMAL, "100%"},
      {"%41", true, UU_NONE, "%41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out,
              CefURIDecode(c.in, c.utf8, static_cast<cef_uri_unescape_rule_t>(c.rules)).ToString());
  }
}

TEST(CefBase64Test, RoundTripsAndRejectsBadInput) {
  struct Case {
    std::string data;
    const char* text;
  };
  const Case cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFF\xFE", "//4="}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, CefBase64Encode(c.data.data(), c.data.size()).ToString());
    CefRefPtr<CefBinaryValue> back = CefBase64Decode(c.text);
    ASSERT_NE(nullptr, back.get());
    std::string bytes(back->GetSize(), '\0');
    back->GetData(&bytes[0], bytes.size(), 0);
    EXPECT_EQ(c.data, bytes);
  }
  for (const char* bad : {"", "Z", "Zg=", "Zm 9v", "Zm9v!", "Zh=="})
    EXPECT_EQ(nullptr, CefBase64Decode(bad).get()) << bad;
}

TEST(CefMimeTest, MapsExtensionsBothWays) {
  EXPECT_EQ("application/javascript", CefGetMimeType("js").ToString());
  EXPECT_EQ("text/html", CefGetMimeType("HTML").ToString());
  EXPECT_EQ("font/ttf", CefGetMimeType("ttf").ToString());
  EXPECT_EQ("", CefGetMimeType("nope").ToString());
  std::vector<CefString> exts;
  CefGetExtensionsForMimeType("image/jpeg", exts);
  ASSERT_FALSE(exts.empty());
  EXPECT_EQ("jpeg", exts[0].ToString());
  exts.clear();
  CefGetExtensionsForMimeType("font/*", exts);
  EXPECT_EQ(4u, exts.size());
}

CefCookie MakeCookie(const char* domain, const char* path, bool secure) {
  CefCookie c;
  c.name = "n";
  c.value = "v";
  c.domain = domain;
  c.path = path;
  c.secure = secure;
  return c;
}

TEST(CefCookieMatchTest, DomainPathAndSecureDecideWhetherACookieGoes) {
  struct Case {
    const char* domain;
    const char* path;
    bool secure;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"example.com", "/", false, "http://example.com/x", true},
      {"example.com", "/", false, "http://www.example.com/x", false},  // host-only
      {".example.com", "/", false, "http://www.example.com/x", true},
      {".example.com", "/", false, "http://example.com/", true},
      {".example.com", "/", false, "http://badexample.com/", false},
      {".example.com", "/", false, "http://example.com.evil/", false},
      {"example.com", "/app", false, "http://example.com/app", true},
      {"example.com", "/app", false, "http://example.com/app/page", true},
      {"example.com", "/app", false, "http://example.com/application", false},
      {"example.com", "/app/", false, "http://example.com/app", false},
      {"example.com", "/", true, "http://example.com/", false},
      {"example.com", "/", true, "https://example.com/", true},
      {"example.com", "/", true, "wss://example.com/", true},
      {"example.com", "/", false, "not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + c.path + " " + c.url);
    EXPECT_EQ(c.match, cefshim::CookieMatchesUrl(MakeCookie(c.domain, c.path, c.secure), c.url));
  }
}

TEST(CefCookieMatchTest, CanonicalizeCompletesOrRefusesACookie) {
  struct Case {
    const char* url;
    const char* domain;
    const char* path;
    bool secure;
    bool ok;
    const char* out_domain;
    const char* out_path;
  };
  const Case cases[] = {
      {"http://www.example.com/a/b", "", "", false, true, "www.example.com", "/a"},
      {"http://www.example.com/", "example.com", "/", false, true, ".example.com", "/"},
      {"http://www.example.com/", ".example.com", "/x", false, true, ".example.com", "/x"},
      {"http://www.example.com/", "other.com", "/", false, false, "", ""},
      {"http://www.example.com/", "com", "/", false, false, "", ""},
      {"http://127.0.0.1/p", "127.0.0.1", "", false, true, "127.0.0.1", "/"},
      {"http://www.example.com/", "", "/", true, false, "", ""},
      {"https://www.example.com/", "", "/", true, true, "www.example.com", "/"},
      {"bogus", "", "/", false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + std::string(" ") + c.domain);
    CefCookie cookie = MakeCookie(c.domain, c.path, c.secure);
    ASSERT_EQ(c.ok, cefshim::CanonicalizeCookieForUrl(c.url, cookie));
    if (!c.ok)
      continue;
    EXPECT_EQ(c.out_domain, cookie.domain.ToString());
    EXPECT_EQ(c.out_path, cookie.path.ToString());
  }
}

TEST(CefCookieMatchTest, ExpiryIsComparedWithNow) {
  CefCookie c = MakeCookie("a.com", "/", false);
  EXPECT_FALSE(cefshim::CookieIsExpired(c, 1000));
  c.has_expires = true;
  c.expires.SetTimeT(1000);
  EXPECT_TRUE(cefshim::CookieIsExpired(c, 1000));
  EXPECT_FALSE(cefshim::CookieIsExpired(c, 999));
}

TEST(CefKeyCodeTest, QtKeysMapToWindowsVirtualKeys) {
  struct Case {
    int qt_key;
    int modifiers;
    int vk;
  };
  const int kKeypad = cefshim::kQtKeypadModifier;
  const Case cases[] = {
      {'A', 0, 'A'},
      {'I', cefshim::kQtControlModifier | cefshim::kQtShiftModifier, 73},
      {'C', 0, 67},
      {'7', 0, '7'},
      {'!', cefshim::kQtShiftModifier, '1'},
      {'7', kKeypad, 0x67},
      {'*', kKeypad, 0x6A},
      {0x01000000, 0, 27},   // Escape
      {0x01000034, 0, 116},  // F5
      {0x0100003B, 0, 123},  // F12
      {0x01000004, 0, 13},   // Return
      {0x01000005, kKeypad, 13},
      {0x01000002, 0, 9},     // Backtab
      {0x01000012, 0, 0x25},  // Left
      {0x01000016, 0, 0x21},  // PageUp
      {0x01000021, 0, 0x11},  // Control
      {';', 0, 0xBA},
      {'/', 0, 0xBF},
      {'"', cefshim::kQtShiftModifier, 0xDE},
      {0x01FFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qt_key);
    EXPECT_EQ(c.vk, cefshim::WindowsKeyCodeFromQtKey(c.qt_key, c.modifiers));
  }
  EXPECT_EQ(
      static_cast<uint32_t>(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN),
      cefshim::EventFlagsFromQtModifiers(cefshim::kQtShiftModifier | cefshim::kQtControlModifier |
                                         cefshim::kQtAltModifier));
  EXPECT_EQ(0u, cefshim::EventFlagsFromQtModifiers(0));
}

TEST(CefWindowOpenTest, WebWindowTypesMapToDispositions) {
  struct Case {
    int type;
    cef_window_open_disposition_t disposition;
  };
  const Case cases[] = {
      {cefshim::kWebBrowserWindow, WOD_NEW_WINDOW},
      {cefshim::kWebBrowserTab, WOD_NEW_FOREGROUND_TAB},
      {cefshim::kWebDialog, WOD_NEW_POPUP},
      {cefshim::kWebBrowserBackgroundTab, WOD_NEW_BACKGROUND_TAB},
      {17, WOD_UNKNOWN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.disposition, cefshim::DispositionFromWebWindowType(c.type)) << c.type;
  EXPECT_EQ(5, WOD_NEW_POPUP);  // the value the pop-up decision compares with
}

TEST(CefMenuModelTest, ItemsCanBeAddedCountedAndCleared) {
  CefRefPtr<CefMenuModel> menu = CefMenuModel::CreateMenuModel(nullptr);
  menu->AddItem(MENU_ID_BACK, "Back");
  menu->AddSeparator();
  menu->AddItem(220, "DevTools");
  EXPECT_EQ(3, menu->GetCount());
  EXPECT_EQ(2, menu->GetIndexOf(220));
  EXPECT_EQ("DevTools", menu->GetLabel(220).ToString());
  EXPECT_EQ(MENUITEMTYPE_SEPARATOR, menu->GetTypeAt(1));
  EXPECT_TRUE(menu->Remove(MENU_ID_BACK));
  EXPECT_FALSE(menu->Remove(MENU_ID_BACK));
  EXPECT_TRUE(menu->Clear());
  EXPECT_EQ(0, menu->GetCount());
}

TEST(CefRequestTest, HeadersMatchNamesCaseInsensitively) {
  CefRefPtr<CefRequest> req = CefRequest::Create();
  EXPECT_EQ("GET", req->GetMethod().ToString());
  req->SetHeaderByName("Range", "bytes=0-", false);
  req->SetHeaderByName("range", "bytes=5-", false);
  EXPECT_EQ("bytes=0-", req->GetHeaderByName("RANGE").ToString());
  req->SetHeaderByName("range", "bytes=5-", true);
  CefRequest::HeaderMap map;
  req->GetHeaderMap(map);
  ASSERT_EQ(1u, map.size());
  EXPECT_EQ("bytes=5-", map.begin()->second.ToString());
  cefshim::SetRequestOrigin(req, RT_FONT_RESOURCE, TT_LINK, 9);
  cefshim::SetRequestReadOnly(req);
  req->SetURL("http://changed/");
  EXPECT_EQ("", req->GetURL().ToString());
  EXPECT_EQ(RT_FONT_RESOURCE, req->GetResourceType());

  CefRefPtr<CefResponse> resp = CefResponse::Create();
  resp->SetHeaderByName("Content-Length", "3", true);
  resp->SetMimeType("font/ttf");
  EXPECT_EQ("3", resp->GetHeaderByName("content-length").ToString());
  EXPECT_EQ("font/ttf", resp->GetMimeType().ToString());
}

}  // namespace
