// The TLS state of a failed request: certificate status bits and the server certificate.
#pragma once

#include "include/cef_base.h"
#include "include/cef_x509_certificate.h"

class CefSSLInfo : public virtual CefBaseRefCounted {
 public:
  // cef_cert_status_t bits.
  virtual cef_cert_status_t GetCertStatus() = 0;
  virtual CefRefPtr<CefX509Certificate> GetX509Certificate() = 0;
};
