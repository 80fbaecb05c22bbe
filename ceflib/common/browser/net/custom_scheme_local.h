// ClientSchemeLocalHandler: serves one of the three bundled lesson fonts from the program's
// fonts folder. Only the exact file names below are served, whatever else the URL holds; any
// other name answers 200 with length -1 and a failing read. The file is closed at its end,
// on Cancel and with the handler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "include/cef_resource_handler.h"

namespace client {
namespace custom_scheme {

class ClientSchemeLocalHandler : public CefResourceHandler {
 public:
  ClientSchemeLocalHandler() = default;
  ~ClientSchemeLocalHandler() override;

  // The font file name of |url| (the last segment of its path) when it is one of the
  // bundled fonts, else "".
  static std::string LocalFontName(const std::string& url);

  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& response_length,
                          CefString& redirectUrl) override;
  bool Skip(int64_t bytes_to_skip,
            int64_t& bytes_skipped,
            CefRefPtr<CefResourceSkipCallback> callback) override;
  bool Read(void* data_out,
            int bytes_to_read,
            int& bytes_read,
            CefRefPtr<CefResourceReadCallback> callback) override;
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override;
  void Cancel() override;

 private:
  void Close();

  int64_t file_size_ = -1;
  int64_t offset_ = 0;
  std::string url_;
  FILE* file_ = nullptr;

  IMPLEMENT_REFCOUNTING(ClientSchemeLocalHandler);
};

}  // namespace custom_scheme
}  // namespace client
