/*
 * Makes one blocking GET per call on a new libcurl handle, so connections and options do not carry
 * over; only the header list and the body buffer stay in the object. The constructor runs the
 * global initialisation before a handle is created, and the destructor frees the header list,
 * which the object therefore owns.
 */
#include "base/girder/http_get_helper.h"

#include <curl/curl.h>

#include "base/girder/http_client.h"

HttpGetHelper::HttpGetHelper() {
  girder::InitCurlGlobal();
}

HttpGetHelper::~HttpGetHelper() {
  if (headers)
    curl_slist_free_all(headers);
}

int32_t HttpGetHelper::Get(const std::string& url, int32_t* status, std::string* response) {
  CURL* handle = curl_easy_init();
  if (!handle)
    return CURLE_FAILED_INIT;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  if (headers)
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  // WriteToString appends, so without this a second call would return the first body too.
  response_.clear();
  girder::ApplyTlsPolicy(handle, url);
  girder::MakeAbortable(handle);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &girder::WriteToString);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response_);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 3L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 3L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "app_updater_2.0");
  CURLcode code = curl_easy_perform(handle);
  long http_status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &http_status);
  if (status)
    *status = static_cast<int32_t>(http_status);
  if (response)
    *response = response_;
  curl_easy_cleanup(handle);
  return static_cast<int32_t>(code);
}
