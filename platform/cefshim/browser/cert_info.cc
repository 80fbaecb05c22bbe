/*
 * Presents a Qt certificate chain and a network error code through the CEF certificate interfaces.
 * MakeSslInfo is the way in: it maps the code to a status bit, wraps a usable chain in a
 * CertificateImpl and hands both to an SslInfoImpl. The certificate object keeps its own chain
 * list and works out each answer on request, from the first entry for the certificate itself and
 * from the rest for its issuers. Principals instead read all their names once, when constructed.
 */
#include "browser/cert_info.h"

#include <QDateTime>
#include <QSslKey>

#include "include/cef_values.h"

namespace cefshim {
namespace {

CefRefPtr<CefBinaryValue> Binary(const QByteArray& bytes) {
  return CefBinaryValue::Create(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// An invalid date leaves the CefTime as constructed. A valid one is carried over in whole seconds,
// without milliseconds.
CefTime TimeOf(const QDateTime& when) {
  CefTime t;
  if (when.isValid())
    t.SetTimeT(static_cast<time_t>(when.toSecsSinceEpoch()));
  return t;
}

class PrincipalImpl : public CefX509CertPrincipal {
 public:
  // The flag picks which side of the same certificate is read: true for the subject, false for the
  // issuer.
  PrincipalImpl(const QSslCertificate& cert, bool subject) {
    auto info = [&](QSslCertificate::SubjectInfo field) {
      const QStringList values = subject ? cert.subjectInfo(field) : cert.issuerInfo(field);
      return values;
    };
    // A field can hold several values; only the first is kept here, and a missing field becomes an
    // empty string.
    auto first = [&](QSslCertificate::SubjectInfo field) {
      const QStringList v = info(field);
      return v.isEmpty() ? std::string() : v.first().toStdString();
    };
    common_name_ = first(QSslCertificate::CommonName);
    locality_ = first(QSslCertificate::LocalityName);
    state_ = first(QSslCertificate::StateOrProvinceName);
    country_ = first(QSslCertificate::CountryName);
    for (const QString& s : info(QSslCertificate::Organization))
      organizations_.push_back(s.toStdString());
    for (const QString& s : info(QSslCertificate::OrganizationalUnitName))
      units_.push_back(s.toStdString());
    // The display name is the common name, or the first organisation, or the first unit.
    display_ = common_name_;
    if (display_.empty() && !organizations_.empty())
      display_ = organizations_.front();
    // Reached with an empty name when there is no organisation or the first one is itself empty.
    // If the units give nothing either, the display name stays empty.
    if (display_.empty() && !units_.empty())
      display_ = units_.front();
  }

  CefString GetDisplayName() override { return display_; }
  CefString GetCommonName() override { return common_name_; }
  CefString GetLocalityName() override { return locality_; }
  CefString GetStateOrProvinceName() override { return state_; }
  CefString GetCountryName() override { return country_; }
  // No street address is read from the certificate, so the caller's list is emptied rather than
  // left with old entries.
  void GetStreetAddresses(std::vector<CefString>& addresses) override { addresses.clear(); }
  void GetOrganizationNames(std::vector<CefString>& names) override {
    names.assign(organizations_.begin(), organizations_.end());
  }
  void GetOrganizationUnitNames(std::vector<CefString>& names) override {
    names.assign(units_.begin(), units_.end());
  }
  void GetDomainComponents(std::vector<CefString>& components) override { components.clear(); }

 private:
  std::string display_, common_name_, locality_, state_, country_;
  std::vector<std::string> organizations_, units_;
  IMPLEMENT_REFCOUNTING(PrincipalImpl);
};

class CertificateImpl : public CefX509Certificate {
 public:
  // The chain must have at least one entry: the getters call first() without a check, and the
  // issuer count subtracts one. MakeSslInfo ensures this before constructing.
  explicit CertificateImpl(const QList<QSslCertificate>& chain) : chain_(chain) {}

  CefRefPtr<CefX509CertPrincipal> GetSubject() override {
    // Each call builds a new principal with its own strings, so it does not depend on this object
    // staying alive.
    return new PrincipalImpl(chain_.first(), true);
  }
  CefRefPtr<CefX509CertPrincipal> GetIssuer() override {
    return new PrincipalImpl(chain_.first(), false);
  }
  // For example, "01:a3:ff" becomes "01a3ff" and then the three bytes 01, a3 and ff.
  CefRefPtr<CefBinaryValue> GetSerialNumber() override {
    // Qt gives the serial as colon-separated hex; the engine hands out the raw bytes.
    return Binary(QByteArray::fromHex(chain_.first().serialNumber().replace(":", "")));
  }
  CefTime GetValidStart() override { return TimeOf(chain_.first().effectiveDate()); }
  CefTime GetValidExpiry() override { return TimeOf(chain_.first().expiryDate()); }
  CefRefPtr<CefBinaryValue> GetDEREncoded() override { return Binary(chain_.first().toDer()); }
  CefRefPtr<CefBinaryValue> GetPEMEncoded() override { return Binary(chain_.first().toPem()); }
  // The server certificate is not counted: a chain of three gives 2, and a lone certificate gives
  // 0.
  size_t GetIssuerChainSize() override { return static_cast<size_t>(chain_.size() - 1); }
  void GetDEREncodedIssuerChain(IssuerChainBinaryList& chain) override {
    chain.clear();
    // Starts at 1 to skip the server certificate, so the entries keep the chain's order and their
    // number matches GetIssuerChainSize.
    for (int i = 1; i < chain_.size(); ++i)
      chain.push_back(Binary(chain_[i].toDer()));
  }
  void GetPEMEncodedIssuerChain(IssuerChainBinaryList& chain) override {
    chain.clear();
    for (int i = 1; i < chain_.size(); ++i)
      chain.push_back(Binary(chain_[i].toPem()));
  }

 private:
  const QList<QSslCertificate> chain_;
  IMPLEMENT_REFCOUNTING(CertificateImpl);
};

class SslInfoImpl : public CefSSLInfo {
 public:
  SslInfoImpl(cef_cert_status_t status, CefRefPtr<CefX509Certificate> cert)
      : status_(status), cert_(cert) {}
  cef_cert_status_t GetCertStatus() override { return status_; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override { return cert_; }

 private:
  const cef_cert_status_t status_;
  // Null when MakeSslInfo got no usable certificate, so callers must check it even though the
  // status is set.
  CefRefPtr<CefX509Certificate> cert_;
  IMPLEMENT_REFCOUNTING(SslInfoImpl);
};

}  // namespace

// One error code yields one status bit, so the result never combines several problems of the same
// certificate.
cef_cert_status_t CertStatusForError(int net_error) {
  switch (net_error) {
    case ERR_CERT_COMMON_NAME_INVALID:
      return CERT_STATUS_COMMON_NAME_INVALID;
    case ERR_CERT_DATE_INVALID:
      return CERT_STATUS_DATE_INVALID;
    case ERR_CERT_AUTHORITY_INVALID:
      return CERT_STATUS_AUTHORITY_INVALID;
    case ERR_CERT_NO_REVOCATION_MECHANISM:
      return CERT_STATUS_NO_REVOCATION_MECHANISM;
    case ERR_CERT_UNABLE_TO_CHECK_REVOCATION:
      return CERT_STATUS_UNABLE_TO_CHECK_REVOCATION;
    case ERR_CERT_REVOKED:
      return CERT_STATUS_REVOKED;
    case ERR_CERT_INVALID:
      return CERT_STATUS_INVALID;
    case ERR_CERT_WEAK_SIGNATURE_ALGORITHM:
      return CERT_STATUS_WEAK_SIGNATURE_ALGORITHM;
    case ERR_CERT_NON_UNIQUE_NAME:
      return CERT_STATUS_NON_UNIQUE_NAME;
    case ERR_CERT_WEAK_KEY:
      return CERT_STATUS_WEAK_KEY;
    case ERR_CERT_NAME_CONSTRAINT_VIOLATION:
      return CERT_STATUS_NAME_CONSTRAINT_VIOLATION;
    case ERR_CERT_VALIDITY_TOO_LONG:
      return CERT_STATUS_VALIDITY_TOO_LONG;
    default:
      return CERT_STATUS_NONE;
  }
}

CefRefPtr<CefSSLInfo> MakeSslInfo(int net_error, const QList<QSslCertificate>& chain) {
  CefRefPtr<CefX509Certificate> cert;
  // Emptiness is tested first because first() needs an entry. A null leading certificate counts as
  // none, and the result then still carries the status.
  if (!chain.isEmpty() && !chain.first().isNull())
    cert = new CertificateImpl(chain);
  return new SslInfoImpl(CertStatusForError(net_error), cert);
}

}  // namespace cefshim
