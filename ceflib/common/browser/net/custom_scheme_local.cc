/*
 * Answers the engine's request for a lesson font straight from disk. ProcessRequest picks the file
 * name out of the URL, opens the file and records its size; GetResponseHeaders then announces that
 * size, and repeated Read calls advance offset_ until it reaches the size. A request without a
 * usable file still goes through the same steps, with file_ null or file_size_ at -1, and fails at
 * the first Read.
 */
#include "ceflib/common/browser/net/custom_scheme_local.h"

#include <algorithm>

#include "ceflib/common/util/files.h"
#include "ceflib/common/util/text_time.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"

namespace client {
namespace custom_scheme {
namespace {

const char* const kLocalFonts[] = {"FZLanTYJW-Zhun.TTF", "FZLanTYJW-Cu.TTF", "FZLanTYJW-Zhong.TTF"};

}  // namespace

ClientSchemeLocalHandler::~ClientSchemeLocalHandler() {
  Close();
}

std::string ClientSchemeLocalHandler::LocalFontName(const std::string& url) {
  CefURLParts parts;
  // The parsed path has no query or fragment, so a font name followed by ?v=2 still matches. A URL
  // that does not parse is searched whole, and one without a slash gives an empty name, which
  // matches no font.
  std::string path = CefParseURL(url, parts) ? parts.path.ToString() : url;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  for (const char* font : kLocalFonts) {
    if (name == font)
      return name;
  }
  return std::string();
}

void ClientSchemeLocalHandler::Close() {
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
}

bool ClientSchemeLocalHandler::ProcessRequest(CefRefPtr<CefRequest> request,
                                              CefRefPtr<CefCallback> callback) {
  CHECK(CefCurrentlyOn(TID_IO));
  url_ = request->GetURL().ToString();
  const std::string name = LocalFontName(url_);
  if (!name.empty()) {
    const std::wstring path = util::GetFontsDir() + util::AnsiToWide(name);
    if (util::PathExists(path)) {
      file_ = fopen(util::WideToUtf8(path).c_str(), "rb");
      if (file_)
        file_size_ = util::GetFileSize(path);
    }
  }
  // Continued whether or not a file was opened: nothing is left to wait for, so the engine can ask
  // for the headers at once.
  callback->Continue();
  return true;
}

void ClientSchemeLocalHandler::GetResponseHeaders(CefRefPtr<CefResponse> response,
                                                  int64_t& response_length,
                                                  CefString& redirectUrl) {
  CHECK(CefCurrentlyOn(TID_IO));
  response_length = file_size_;
  response->SetHeaderByName("Content-Length", std::to_string(file_size_), true);
  response->SetHeaderByName("Content-Type", "font/ttf; charset=utf-8", true);
  response->SetHeaderByName("Connection", "keep-alive", true);
  response->SetHeaderByName("cache-control", "no-cache, no-store, must-revalidate", true);
  response->SetStatus(200);
  response->SetMimeType("text/html");
}

bool ClientSchemeLocalHandler::Skip(int64_t bytes_to_skip,
                                    int64_t& bytes_skipped,
                                    CefRefPtr<CefResourceSkipCallback> callback) {
  bytes_skipped = bytes_to_skip;
  return true;
}

bool ClientSchemeLocalHandler::Read(void* data_out,
                                    int bytes_to_read,
                                    int& bytes_read,
                                    CefRefPtr<CefResourceReadCallback> callback) {
  // To the engine, false with a negative count is an error, while false with 0 is the normal end.
  if (!file_ || file_size_ == -1) {
    bytes_read = -2;
    return false;
  }
  if (offset_ < file_size_) {
    // The 64-bit minimum keeps the last read inside the announced size: with 100000 bytes, offset
    // 98304 and 32768 asked, it wants 1696.
    const size_t want = static_cast<size_t>(std::min<int64_t>(bytes_to_read, file_size_ - offset_));
    const size_t got = fread(data_out, 1, want, file_);
    if (got == 0) {  // the file shrank under us
      Close();
      bytes_read = -2;
      return false;
    }
    offset_ += static_cast<int64_t>(got);
    bytes_read = static_cast<int>(got);
    return true;
  }
  Close();
  bytes_read = 0;
  return false;
}

bool ClientSchemeLocalHandler::ReadResponse(void* data_out,
                                            int bytes_to_read,
                                            int& bytes_read,
                                            CefRefPtr<CefCallback> callback) {
  // The engine falls back to this older call only when Read returns false with -1, a value Read
  // here never sets.
  bytes_read = 0;
  return true;
}

void ClientSchemeLocalHandler::Cancel() {
  Close();
}

}  // namespace custom_scheme
}  // namespace client
