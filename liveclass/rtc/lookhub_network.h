// The effect platform's network client: every HTTP request of the platform, performed with
// libcurl on the platform's own threads (several at once). The request is read through the
// function table; its URL is sent with each blank written as %20 and each double quote as
// %22. Only https is accepted, and plain http only to the configured test host
// ("tls_insecure_host"), with the system's TLS rule (girder::ApplyTlsPolicy); a connection
// waits at most 10 s and a transfer slower than 1 byte/s for 30 s ends. The URL printed to
// standard output shows the access key's value masked.
#pragma once

#include <cstdint>
#include <string>

#include "liveclass/rtc/lookhub_table.h"

// The network function handed to the platform: the HTTP status, 0 when no whole answer came
// (no answer, or a transfer that failed after its status). The body goes to |body| piece by
// piece; a body function taking less than the whole piece ends the transfer. A transport
// failure goes to |error|.
int32_t fetchFromNetwork(void* request,
                         LkBodyCallback body,
                         void* body_context,
                         LkErrorCallback error,
                         void* error_context);

// The request URL as sent: blanks as %20, then double quotes as %22.
std::string EscapeLookHubUrl(const std::string& url);
// The URL with the value of its "access_key" query parameter replaced by "***".
std::string MaskLookHubUrl(const std::string& url);
