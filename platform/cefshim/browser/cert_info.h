// The certificate of a failed TLS request (CefSSLInfo, CefX509Certificate) built from
// what QtWebEngine reports: the error code and the server's certificate chain.
#pragma once

#include <QList>
#include <QSslCertificate>

#include "include/cef_ssl_info.h"

namespace cefshim {

// |chain| starts with the server certificate; an empty chain gives no certificate.
CefRefPtr<CefSSLInfo> MakeSslInfo(int net_error, const QList<QSslCertificate>& chain);

// The certificate status bit that goes with a certificate error code (0 for others).
cef_cert_status_t CertStatusForError(int net_error);

}  // namespace cefshim
