/*
 * Carries a CefURLRequest on a Qt network reply. Start records the calling thread, BeginOnUi turns
 * the CefRequest into a QNetworkRequest and connects the reply's signals, and FinishOnUi turns the
 * ended reply into a response, an error and a status. The reply is handled on the UI thread, while
 * progress, data and completion reach the client through ToOrigin. The signal lambdas hold a
 * counted reference, so the request lives at least as long as its reply. Cancel can come before
 * the reply exists, so its flag is checked both at the start and at the end.
 */
#include "browser/url_request_impl.h"

#include <QAuthenticator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "browser/context.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace cefshim {
namespace {

QNetworkAccessManager* g_network = nullptr;  // UI thread

// A request on which nothing has moved for this long is given up. Qt has no bound of its
// own: a connection whose network went away without a word (a lost link, a changed
// address) keeps its request waiting for hours, long after the network is back.
constexpr int kTransferTimeoutMs = 15000;

// Created on first use, so the manager belongs to the thread that calls this first; BeginOnUi is
// the caller, which makes that the UI thread.
QNetworkAccessManager* Network() {
  if (!g_network) {
    g_network = new QNetworkAccessManager();
    g_network->setTransferTimeout(kTransferTimeoutMs);
  }
  return g_network;
}

cef_errorcode_t ErrorOf(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::NoError:
      return ERR_NONE;
    case QNetworkReply::ConnectionRefusedError:
      return ERR_CONNECTION_REFUSED;
    case QNetworkReply::RemoteHostClosedError:
      return ERR_CONNECTION_CLOSED;
    case QNetworkReply::HostNotFoundError:
      return ERR_NAME_NOT_RESOLVED;
    case QNetworkReply::TimeoutError:
      return ERR_TIMED_OUT;
    case QNetworkReply::OperationCanceledError:
      return ERR_ABORTED;
    case QNetworkReply::SslHandshakeFailedError:
      return ERR_SSL_PROTOCOL_ERROR;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return ERR_INTERNET_DISCONNECTED;
    case QNetworkReply::TooManyRedirectsError:
      return ERR_TOO_MANY_REDIRECTS;
    case QNetworkReply::InsecureRedirectError:
      return ERR_UNSAFE_REDIRECT;
    case QNetworkReply::ProtocolUnknownError:
      return ERR_UNKNOWN_URL_SCHEME;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return ERR_TUNNEL_CONNECTION_FAILED;
    case QNetworkReply::ProxyAuthenticationRequiredError:
      return ERR_UNEXPECTED_PROXY_AUTH;
    // Qt numbers its content and server errors from ContentAccessDenied (201) up: a 404 is
    // ContentNotFoundError, 203, and gives ERR_NONE, while an unlisted lower value, such as
    // UnknownNetworkError, 99, gives ERR_FAILED.
    default:
      // HTTP error statuses complete normally (the status is in the response).
      return e >= QNetworkReply::ContentAccessDenied ? ERR_NONE : ERR_FAILED;
  }
}

// Credentials given while GetAuthCredentials runs; Qt needs them before the slot returns.
class AuthCallback : public CefAuthCallback {
 public:
  // The flag tells a real answer, even one with empty strings, from a client that returned true
  // without answering. Cancel leaves it false, so nothing is passed to Qt.
  void Continue(const CefString& username, const CefString& password) override {
    user_ = username.ToString();
    password_ = password.ToString();
    given_ = true;
  }
  void Cancel() override {}
  bool given() const { return given_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  std::string user_, password_;
  bool given_ = false;
  IMPLEMENT_REFCOUNTING(AuthCallback);
};

}  // namespace

CefRefPtr<CefURLRequest> UrlRequestImpl::Start(CefRefPtr<CefRequest> request,
                                               CefRefPtr<CefURLRequestClient> client) {
  if (!request || !client || !Context::Get())
    return nullptr;
  // Only the UI and IO threads are accepted, because ToOrigin must later be able to post back to
  // the thread recorded here.
  CefThreadId origin;
  if (CefCurrentlyOn(TID_UI))
    origin = TID_UI;
  else if (CefCurrentlyOn(TID_IO))
    origin = TID_IO;
  else
    return nullptr;
  CefRefPtr<UrlRequestImpl> impl(new UrlRequestImpl(request, client, origin));
  // On the UI thread the request is already under way when this returns. From the IO thread it is
  // only queued, and the captured reference keeps it alive until the task has run.
  if (origin == TID_UI) {
    impl->BeginOnUi();
  } else if (!PostUi([impl] { impl->BeginOnUi(); })) {
    return nullptr;
  }
  return impl.get();
}

// Qt makes the manager the parent of its replies, so they are deleted with it and each QPointer to
// one turns null. Clearing the pointer lets a later Network() build a fresh manager.
void UrlRequestImpl::ShutdownNetwork() {
  delete g_network;
  g_network = nullptr;
}

UrlRequestImpl::UrlRequestImpl(CefRefPtr<CefRequest> request,
                               CefRefPtr<CefURLRequestClient> client,
                               CefThreadId origin)
    : request_(request), client_(client), origin_(origin) {
  flags_ = request->GetFlags();
}

// Null until FinishOnUi has stored the response, or for good when the request was cancelled before
// it began. The lock is needed because the UI thread writes the pointer while another thread may
// read it.
CefRefPtr<CefResponse> UrlRequestImpl::GetResponse() {
  std::lock_guard<std::mutex> lock(response_mutex_);
  return response_;
}

// A task whose origin is the current thread runs at once, so for a request made on the UI thread
// the client is called from inside Qt's signal.
void UrlRequestImpl::ToOrigin(std::function<void()> task) {
  if (CefCurrentlyOn(origin_))
    task();
  else
    CefPostTask(origin_, CefCreateClosureTask(std::move(task)));
}

void UrlRequestImpl::BeginOnUi() {
  // A Cancel from the IO thread can overtake the queued start. It found no reply to abort then, so
  // the completion is reported here, without any network work.
  if (cancel_requested_) {
    status_ = UR_CANCELED;
    error_ = ERR_ABORTED;
    CefRefPtr<UrlRequestImpl> self(this);
    ToOrigin([self] { self->client_->OnRequestComplete(self.get()); });
    return;
  }
  const QUrl url(QString::fromStdString(request_->GetURL().ToString()));
  QNetworkRequest qrequest(url);
  CefRequest::HeaderMap headers;
  request_->GetHeaderMap(headers);
  for (const auto& h : headers) {
    qrequest.setRawHeader(QByteArray::fromStdString(h.first.ToString()),
                          QByteArray::fromStdString(h.second.ToString()));
  }
  const std::string referrer = request_->GetReferrerURL().ToString();
  if (!referrer.empty())
    qrequest.setRawHeader("Referer", QByteArray::fromStdString(referrer));
  if (flags_ & UR_FLAG_SKIP_CACHE)
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          QNetworkRequest::AlwaysNetwork);
  // With both this flag and UR_FLAG_SKIP_CACHE set, the later call wins and the cache alone is
  // used. UR_FLAG_DISABLE_CACHE is independent: it only stops the answer from being stored.
  if (flags_ & UR_FLAG_ONLY_FROM_CACHE)
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysCache);
  if (flags_ & UR_FLAG_DISABLE_CACHE)
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Under the manual policy a redirect answer ends the request and is handed over as it is.
  // Otherwise redirects are followed except from https to http, which Qt reports as
  // InsecureRedirectError.
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        (flags_ & UR_FLAG_STOP_ON_REDIRECT)
                            ? QNetworkRequest::ManualRedirectPolicy
                            : QNetworkRequest::NoLessSafeRedirectPolicy);

  QByteArray body;
  if (CefRefPtr<CefPostData> post = request_->GetPostData()) {
    CefPostData::ElementVector elements;
    post->GetElements(elements);
    // The elements are joined in their order into one buffer, with files read whole into memory,
    // since sendCustomRequest gets the body as a single byte array.
    for (const auto& element : elements) {
      if (element->GetType() == PDE_TYPE_BYTES) {
        QByteArray bytes(static_cast<int>(element->GetBytesCount()), '\0');
        element->GetBytes(static_cast<size_t>(bytes.size()), bytes.data());
        body += bytes;
      } else if (element->GetType() == PDE_TYPE_FILE) {
        QFile file(QString::fromStdString(element->GetFile().ToString()));
        if (file.open(QIODevice::ReadOnly))
          body += file.readAll();
      }
    }
  }
  const QByteArray method = QByteArray::fromStdString(request_->GetMethod().ToString());
  QNetworkReply* reply =
      Network()->sendCustomRequest(qrequest, method.isEmpty() ? QByteArray("GET") : method, body);
  reply_ = reply;
  // Each lambda below holds this reference and has the reply as its context object, so deleting
  // the reply drops the connections and releases the request.
  CefRefPtr<UrlRequestImpl> self(this);
  if (flags_ & UR_FLAG_REPORT_UPLOAD_PROGRESS) {
    QObject::connect(
        reply, &QNetworkReply::uploadProgress, reply, [self](qint64 sent, qint64 total) {
          self->ToOrigin(
              [self, sent, total] { self->client_->OnUploadProgress(self.get(), sent, total); });
        });
  }
  QObject::connect(
      reply, &QNetworkReply::downloadProgress, reply, [self](qint64 got, qint64 total) {
        self->ToOrigin(
            [self, got, total] { self->client_->OnDownloadProgress(self.get(), got, total); });
      });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, reply] {
    // Read before the flag is looked at, so unwanted data is still taken out of the reply's
    // buffer. The byte array is captured by value and stays valid if the callback is posted.
    const QByteArray data = reply->readAll();
    if (data.isEmpty() || (self->flags_ & UR_FLAG_NO_DOWNLOAD_DATA))
      return;
    self->ToOrigin([self, data] {
      self->client_->OnDownloadData(self.get(), data.constData(), static_cast<size_t>(data.size()));
    });
  });
  // For a request made on the IO thread the client is not asked, and the authenticator stays as Qt
  // passed it.
  auto ask = [self, url](bool proxy, const QString& host, int port, QAuthenticator* auth) {
    // Only an answer given during the call can reach Qt, which needs it before returning.
    if (!CefCurrentlyOn(self->origin_))
      return;
    CefRefPtr<AuthCallback> callback(new AuthCallback);
    const std::string realm = auth->realm().toStdString();
    if (self->client_->GetAuthCredentials(proxy, host.toStdString(), port, realm,
                                          url.scheme().toStdString(), callback.get()) &&
        callback->given()) {
      auth->setUser(QString::fromStdString(callback->user()));
      auth->setPassword(QString::fromStdString(callback->password()));
    }
  };
  // The manager is shared by the requests, so its signal fires for other replies too and must be
  // matched to this one. Without a port in the URL, https gives 443 and other schemes 80.
  QObject::connect(Network(), &QNetworkAccessManager::authenticationRequired, reply,
                   [ask, reply, url](QNetworkReply* r, QAuthenticator* auth) {
                     if (r == reply)
                       ask(false, url.host(), url.port(url.scheme() == "https" ? 443 : 80), auth);
                   });
  QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->FinishOnUi(); });
}

// Runs once per reply: reply_ is cleared at the end, and a null one, finished or deleted already,
// returns early.
void UrlRequestImpl::FinishOnUi() {
  QNetworkReply* reply = reply_;
  if (!reply)
    return;
  CefRefPtr<CefResponse> response = CefResponse::Create();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  response->SetStatus(status);
  response->SetStatusText(
      reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString());
  response->SetURL(reply->url().toString().toStdString());
  CefResponse::HeaderMap headers;
  for (const auto& pair : reply->rawHeaderPairs())
    headers.insert({pair.first.toStdString(), pair.second.toStdString()});
  response->SetHeaderMap(headers);
  // For "text/html; charset=utf-8" the semicolon is at 9, giving the type "text/html"; "charset="
  // starts at 11, so the charset is the text from 19, "utf-8". Without a semicolon the whole value
  // is the type.
  const QString content_type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  const int semicolon = content_type.indexOf(';');
  response->SetMimeType(
      content_type.left(semicolon < 0 ? content_type.size() : semicolon).trimmed().toStdString());
  const int charset_at = content_type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
  if (charset_at >= 0)
    response->SetCharset(content_type.mid(charset_at + 8).trimmed().toStdString());
  cached_ = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();

  cef_errorcode_t error = ErrorOf(reply->error());
  Status status_value = UR_SUCCESS;
  // Our own flag must be tested first, because abort() and a transfer time-out both end the reply
  // with OperationCanceledError. A Cancel that arrives before this test wins even over a finished
  // transfer.
  if (cancel_requested_) {
    status_value = UR_CANCELED;
    error = ERR_ABORTED;
  } else if (reply->error() == QNetworkReply::OperationCanceledError) {
    // Not cancelled here: Qt aborted the request when its transfer time-out ran out.
    status_value = UR_FAILED;
    error = ERR_TIMED_OUT;
  } else if (error != ERR_NONE) {
    status_value = UR_FAILED;
  }
  response->SetError(error);
  // Must follow the last setter, as the response is handed out read-only.
  SetResponseReadOnly(response);
  {
    // The response is stored before the status changes, so a caller that sees the request no
    // longer pending can already fetch it.
    std::lock_guard<std::mutex> lock(response_mutex_);
    response_ = response;
  }
  error_ = error;
  status_ = status_value;
  // Deletion is deferred because this runs inside the reply's own finished signal.
  reply->deleteLater();
  reply_ = nullptr;
  CefRefPtr<UrlRequestImpl> self(this);
  ToOrigin([self] { self->client_->OnRequestComplete(self.get()); });
}

void UrlRequestImpl::Cancel() {
  // Only the first call acts. After completion it still sets the flag, but the reported status
  // stays and there is no reply left to abort.
  if (cancel_requested_.exchange(true))
    return;
  CefRefPtr<UrlRequestImpl> self(this);
  // reply_ belongs to the UI thread, so it is read there, when the task runs. abort() makes Qt
  // emit finished, which leads to FinishOnUi and the client's completion call.
  auto abort = [self] {
    if (self->reply_)
      self->reply_->abort();
  };
  if (OnUiThread())
    abort();
  else
    PostUi(abort);
}

}  // namespace cefshim
