// Argument objects and answer recorders for firing handler callbacks in unit tests: the
// callbacks a handler is handed (continue/cancel and friends) remember how they were
// answered; the records (context-menu parameters, download items, certificates) carry
// whatever a test sets.
#pragma once

#include <string>
#include <vector>

#include "include/cef_callback.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_request_callback.h"
#include "include/cef_resource_handler.h"
#include "include/cef_scheme.h"
#include "include/cef_ssl_info.h"

namespace cefshim {
namespace fakes {

// CefCallback, CefCompletionCallback, CefRequestCallback, CefRunContextMenuCallback,
// CefBeforeDownloadCallback, CefDownloadItemCallback, CefResourceSkipCallback and
// CefResourceReadCallback in one: every answer is appended to |answers| as text
// ("Continue", "Continue(true)", "Continue(/path,0)", "Cancel", "Pause", ...).
class RecordingCallback : public CefCallback,
                          public CefCompletionCallback,
                          public CefRequestCallback,
                          public CefRunContextMenuCallback,
                          public CefBeforeDownloadCallback,
                          public CefDownloadItemCallback,
                          public CefResourceSkipCallback,
                          public CefResourceReadCallback {
 public:
  // One override answers for every base that declares the same signature, so the text in |answers|
  // tells what was answered but not through which interface.
  void Continue() override { answers.push_back("Continue"); }
  void Cancel() override { answers.push_back("Cancel"); }
  void OnComplete() override { answers.push_back("OnComplete"); }
  void Continue(bool allow) override {
    answers.push_back(allow ? "Continue(true)" : "Continue(false)");
  }
  void Continue(int command_id, cef_event_flags_t event_flags) override {
    answers.push_back("Continue(" + std::to_string(command_id) + "," + std::to_string(event_flags) +
                      ")");
  }
  void Continue(const CefString& download_path, bool show_dialog) override {
    answers.push_back("Continue(" + download_path.ToString() + "," + (show_dialog ? "1" : "0") +
                      ")");
  }
  void Pause() override { answers.push_back("Pause"); }
  void Resume() override { answers.push_back("Resume"); }
  // Overloads are picked by the argument's type alone: an int64_t 10 lands here and is recorded as
  // "Skipped(10)", an int 10 in the next one as "Read(10)". The different words keep a skip apart
  // from a read when a test compares text.
  void Continue(int64_t bytes_skipped) override {
    answers.push_back("Skipped(" + std::to_string(bytes_skipped) + ")");
  }
  void Continue(int bytes_read) override {
    answers.push_back("Read(" + std::to_string(bytes_read) + ")");
  }

  std::vector<std::string> answers;
  // A single count serves all the bases, so a reference held through any one interface keeps the
  // whole object, and its answers, alive.
  IMPLEMENT_REFCOUNTING(RecordingCallback);
};

// Page, link, image and selection data for a context menu, answered straight from public fields.
// Nothing is derived: setting |link_url| or |editable| leaves |type_flags| as it was, so a test
// sets the flags to match the fields it fills.
class FakeContextMenuParams : public CefContextMenuParams {
 public:
  int GetXCoord() override { return x; }
  int GetYCoord() override { return y; }
  TypeFlags GetTypeFlags() override { return type_flags; }
  CefString GetLinkUrl() override { return link_url; }
  CefString GetUnfilteredLinkUrl() override { return link_url; }
  CefString GetSourceUrl() override { return source_url; }
  bool HasImageContents() override { return has_image; }
  CefString GetTitleText() override { return title_text; }
  CefString GetPageUrl() override { return page_url; }
  CefString GetFrameUrl() override { return frame_url; }
  CefString GetFrameCharset() override { return frame_charset; }
  CefString GetSelectionText() override { return selection_text; }
  bool IsEditable() override { return editable; }

  int x = 0;
  int y = 0;
  TypeFlags type_flags = CM_TYPEFLAG_PAGE;
  CefString link_url, source_url, title_text, page_url, frame_url, frame_charset, selection_text;
  bool has_image = false;
  bool editable = false;
  IMPLEMENT_REFCOUNTING(FakeContextMenuParams);
};

// A download's state as a set of independent public fields. A test changes them between callbacks
// to play a download's progress; ending one means clearing |in_progress| as well as setting
// |complete| or |canceled|, since no field follows from another.
class FakeDownloadItem : public CefDownloadItem {
 public:
  bool IsValid() override { return valid; }
  bool IsInProgress() override { return in_progress; }
  bool IsComplete() override { return complete; }
  bool IsCanceled() override { return canceled; }
  int64_t GetCurrentSpeed() override { return speed; }
  int GetPercentComplete() override { return percent; }
  int64_t GetTotalBytes() override { return total_bytes; }
  int64_t GetReceivedBytes() override { return received_bytes; }
  CefTime GetStartTime() override { return start_time; }
  CefTime GetEndTime() override { return end_time; }
  CefString GetFullPath() override { return full_path; }
  uint32_t GetId() override { return id; }
  CefString GetURL() override { return url; }
  CefString GetOriginalUrl() override { return original_url; }
  CefString GetSuggestedFileName() override { return suggested_file_name; }
  CefString GetContentDisposition() override { return content_disposition; }
  CefString GetMimeType() override { return mime_type; }

  bool valid = true;
  bool in_progress = true;
  bool complete = false;
  bool canceled = false;
  int64_t speed = 0;
  // Not computed from the byte counts: with 50 of 200 bytes received this still answers -1, the
  // engine's value for an unknown percentage, until a test sets 25.
  int percent = -1;
  int64_t total_bytes = -1;
  int64_t received_bytes = 0;
  CefTime start_time, end_time;
  CefString full_path, url, original_url, suggested_file_name, content_disposition, mime_type;
  // Each new item starts with the same id, so tests with several downloads at once give them
  // distinct ones.
  uint32_t id = 1;
  IMPLEMENT_REFCOUNTING(FakeDownloadItem);
};

class FakeCertPrincipal : public CefX509CertPrincipal {
 public:
  // One name fills both the display and the common name; assign the fields afterwards where they
  // should differ.
  explicit FakeCertPrincipal(const CefString& name) : display_name(name), common_name(name) {}
  CefString GetDisplayName() override { return display_name; }
  CefString GetCommonName() override { return common_name; }
  CefString GetLocalityName() override { return CefString(); }
  CefString GetStateOrProvinceName() override { return CefString(); }
  CefString GetCountryName() override { return CefString(); }
  void GetStreetAddresses(std::vector<CefString>&) override {}
  // Adds to whatever |names| already holds, unlike the issuer chain getters below, which replace
  // the list.
  void GetOrganizationNames(std::vector<CefString>& names) override {
    names.insert(names.end(), organizations.begin(), organizations.end());
  }
  void GetOrganizationUnitNames(std::vector<CefString>&) override {}
  void GetDomainComponents(std::vector<CefString>&) override {}

  CefString display_name, common_name;
  std::vector<CefString> organizations;
  IMPLEMENT_REFCOUNTING(FakeCertPrincipal);
};

class FakeX509Certificate : public CefX509Certificate {
 public:
  CefRefPtr<CefX509CertPrincipal> GetSubject() override { return subject; }
  CefRefPtr<CefX509CertPrincipal> GetIssuer() override { return issuer; }
  CefRefPtr<CefBinaryValue> GetSerialNumber() override { return serial; }
  CefTime GetValidStart() override { return valid_start; }
  CefTime GetValidExpiry() override { return valid_expiry; }
  CefRefPtr<CefBinaryValue> GetDEREncoded() override { return der; }
  CefRefPtr<CefBinaryValue> GetPEMEncoded() override { return pem; }
  // The size comes from the DER list alone. |pem_chain| is independent of it, so a test that fills
  // only the PEM list still gets 0 here; fill both with the same number of entries to describe one
  // chain.
  size_t GetIssuerChainSize() override { return der_chain.size(); }
  // Like the real layer, the list handed in is replaced, not appended to.
  void GetDEREncodedIssuerChain(IssuerChainBinaryList& chain) override { chain = der_chain; }
  void GetPEMEncodedIssuerChain(IssuerChainBinaryList& chain) override { chain = pem_chain; }

  // Null until a test assigns them, and the getters hand that null on.
  CefRefPtr<CefX509CertPrincipal> subject, issuer;
  CefRefPtr<CefBinaryValue> serial, der, pem;
  CefTime valid_start, valid_expiry;
  IssuerChainBinaryList der_chain, pem_chain;
  IMPLEMENT_REFCOUNTING(FakeX509Certificate);
};

class FakeSSLInfo : public CefSSLInfo {
 public:
  // Takes an int because status flags joined with | yield one in C++, which would not convert back
  // to the enum without a cast.
  FakeSSLInfo(int status, CefRefPtr<CefX509Certificate> cert)
      : status_(static_cast<cef_cert_status_t>(status)), cert_(cert) {}
  cef_cert_status_t GetCertStatus() override { return status_; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override { return cert_; }

 private:
  cef_cert_status_t status_;
  CefRefPtr<CefX509Certificate> cert_;
  IMPLEMENT_REFCOUNTING(FakeSSLInfo);
};

// Records custom schemes registered in CefApp::OnRegisterCustomSchemes.
class FakeSchemeRegistrar : public CefSchemeRegistrar {
 public:
  // Answers false for a name that is empty, does not start with a lowercase letter, holds anything
  // but lowercase letters, digits, '+', '-' and '.', or is registered already.
  bool AddCustomScheme(const CefString& scheme_name, int options) override;
  // Accepted names with their options, in registration order. The class has no reference count, so
  // whoever creates the registrar keeps it alive while it is in use.
  std::vector<std::pair<std::string, int>> schemes;
};

}  // namespace fakes
}  // namespace cefshim
