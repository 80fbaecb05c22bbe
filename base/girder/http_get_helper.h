// HttpGetHelper: one short GET that hands back both the HTTP status and the body. The
// update check uses it and treats anything but result 0 with status 200 as a failure.
#pragma once

#include <cstdint>
#include <string>

struct curl_slist;

class HttpGetHelper {
 public:
  HttpGetHelper();
  ~HttpGetHelper();

  HttpGetHelper(const HttpGetHelper&) = delete;
  HttpGetHelper& operator=(const HttpGetHelper&) = delete;

  // Returns libcurl's result; status is 0 when no response arrived. The caller's text
  // receives the body, also after a failure.
  int32_t Get(const std::string& url, int32_t* status, std::string* response);

  // Optional request headers; empty unless filled.
  curl_slist* headers = nullptr;

 private:
  std::string response_;
};
