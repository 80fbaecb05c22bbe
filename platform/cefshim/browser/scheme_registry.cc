/*
 * Registers custom schemes with QtWebEngine and answers their requests from CEF resource handlers.
 * Qt's jobs enter through SchemeAdapter on the UI thread, which passes a page's slow calls to a
 * relay and wraps other accepted requests in a SchemeJob. That job runs on the IO thread: it takes
 * its handler from the factory table, or from a route parked by AddRoute, gets the headers, then
 * reads the body into a SchemeBodyPipe. Whatever touches Qt's job is posted back to the UI thread.
 * Schemes have to be registered with Qt before InstallOn gives the profile an adapter for each.
 */
#include "browser/scheme_registry.h"

#include <QBuffer>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <set>

#include "base/common/text.h"
#include "browser/context.h"
#include "browser/page_script/slow_call_relay.h"
#include "browser/scheme_body_device.h"
#include "include/cef_parser.h"
#include "include/cef_request.h"
#include "include/cef_response.h"
#include "include/wrapper/cef_helpers.h"

namespace cefshim {
namespace {

// The names Qt already knows. Qt keeps schemes per process, so this record is global, while
// adapters and factories belong to one SchemeRegistry.
std::mutex g_registered_mutex;
std::set<std::string> g_registered;
std::atomic<uint64_t> g_request_id{0};

// Sub-resources served by a resource handler are redirected to this scheme; the path
// names the waiting handler.
constexpr char kRouteScheme[] = "cefshim-route";

// A chosen handler waiting for Qt to come back with the redirected URL. The entry's references
// keep both objects alive until requestStarted claims it.
struct Route {
  CefRefPtr<CefResourceHandler> handler;
  CefRefPtr<CefRequest> request;
};
// Guards the routes, the last id and the bypass set, which the router's thread and the IO thread
// both use.
std::mutex g_routes_mutex;
std::map<uint64_t, Route> g_routes;
uint64_t g_last_route = 0;
// URLs that pass the router once: a handler's fallback redirect to the plain URL.
std::multiset<std::string> g_bypass_once;

// Largest body chunk asked of a handler per read.
constexpr int kReadChunk = 64 * 1024;

// Compares exactly, so callers lower-case the name first.
bool IsBuiltInScheme(const std::string& s) {
  static const char* const kBuiltIn[] = {"http",   "https", "ws",        "wss",   "file",
                                         "ftp",    "data",  "blob",      "about", "javascript",
                                         "chrome", "qrc",   "filesystem"};
  for (const char* b : kBuiltIn) {
    if (s == b)
      return true;
  }
  return false;
}

// One scheme request: made on the UI thread, driven on the IO thread, answered back on
// the UI thread. Every handler call happens on the IO thread, one at a time. Once the
// headers are known Qt gets its reply at once; the body follows through a pipe as the
// handler reads it.
class SchemeJob : public CefBaseRefCounted {
 public:
  SchemeJob(QWebEngineUrlRequestJob* job,
            CefRefPtr<CefRequest> request,
            std::string scheme,
            std::string host)
      : job_(job), request_(request), scheme_(std::move(scheme)), host_(std::move(host)) {}
  // A routed sub-resource: the handler is already chosen.
  SchemeJob(QWebEngineUrlRequestJob* job, const Route& route)
      : job_(job), request_(route.request), handler_(route.handler), routed_(true) {}

  // IO thread.
  void Start(SchemeRegistry* registry);
  // IO thread: the page went away.
  void Cancel();

 private:
  class Callback;
  class ReadCallback;

  void HeadersReady();
  void ReadMore();
  void OnAsyncRead(int bytes_read);
  // Hands |bytes_read| bytes of the buffer to the pipe; false when the pipe is full (the
  // reading pauses until the reader has taken enough) or the reader is gone.
  bool Deliver(int bytes_read);
  void Finish();
  void Fail();
  void Redirect(const std::string& url);
  // Tasks still queued for the IO thread test |finished_| before they act, so a late Continue,
  // read result or Cancel does nothing after this.
  void Done() {
    finished_ = true;
    handler_ = nullptr;
  }
  bool finished() const { return finished_; }

  QPointer<QWebEngineUrlRequestJob> job_;  // touched on the UI thread only
  CefRefPtr<CefRequest> request_;
  const std::string scheme_;
  const std::string host_;
  CefRefPtr<CefResourceHandler> handler_;
  // Null until the handler's headers are accepted; Fail goes by this to tell whether the error
  // belongs to the body or to Qt's job.
  std::shared_ptr<SchemeBodyPipe> pipe_;
  // Sized once, before the first read: a handler may fill it after Read has returned, so it must
  // not be resized or moved while a read is pending.
  std::vector<char> buffer_;
  bool finished_ = false;
  // True while the go-ahead for the headers is outstanding. Whoever clears it calls HeadersReady,
  // so the headers are fetched once even if the handler signals twice.
  bool waiting_headers_ = false;
  // Once set it stays set: later reads go straight to ReadResponse.
  bool legacy_read_ = false;
  const bool routed_ = false;
  IMPLEMENT_REFCOUNTING(SchemeJob);
};

// Continues or cancels the header stage; usable from any thread.
class SchemeJob::Callback : public CefCallback {
 public:
  explicit Callback(CefRefPtr<SchemeJob> job) : job_(job) {}
  void Continue() override {
    CefRefPtr<SchemeJob> job = job_;
    Context* context = Context::Get();
    if (context)
      context->io_thread().Post([job] {
        // Tested inside the task, not in Continue, because the job's state belongs to the IO
        // thread and may change before the task runs.
        if (!job->finished() && job->waiting_headers_) {
          job->waiting_headers_ = false;
          job->HeadersReady();
        }
      });
  }
  void Cancel() override {
    CefRefPtr<SchemeJob> job = job_;
    Context* context = Context::Get();
    if (context)
      context->io_thread().Post([job] {
        if (!job->finished())
          job->Fail();
      });
  }

 private:
  // A handler may keep this callback while the job keeps the handler; Done breaks that cycle by
  // letting go of the handler.
  CefRefPtr<SchemeJob> job_;
  IMPLEMENT_REFCOUNTING(Callback);
};

// One object serves both read styles: Read takes it as a CefResourceReadCallback and ReadResponse
// as a CefCallback, and the two Continue overloads tell them apart.
class SchemeJob::ReadCallback : public CefResourceReadCallback, public CefCallback {
 public:
  explicit ReadCallback(CefRefPtr<SchemeJob> job) : job_(job) {}
  // New-style read: the bytes are already in the buffer.
  void Continue(int bytes_read) override {
    CefRefPtr<SchemeJob> job = job_;
    if (Context* context = Context::Get())
      context->io_thread().Post([job, bytes_read] { job->OnAsyncRead(bytes_read); });
  }
  // Old-style read: data is ready, read again.
  void Continue() override {
    CefRefPtr<SchemeJob> job = job_;
    if (Context* context = Context::Get())
      context->io_thread().Post([job] {
        if (!job->finished())
          job->ReadMore();
      });
  }
  void Cancel() override {
    CefRefPtr<SchemeJob> job = job_;
    if (Context* context = Context::Get())
      context->io_thread().Post([job] {
        if (!job->finished())
          job->Fail();
      });
  }

 private:
  CefRefPtr<SchemeJob> job_;
  IMPLEMENT_REFCOUNTING(ReadCallback);
};

// A routed job already has its handler and skips the factories. Open's result and |handle_request|
// then choose the path: true and true goes on to the headers at once, true and false waits for the
// callback, false and true fails, and false and false falls back to the older ProcessRequest.
void SchemeJob::Start(SchemeRegistry* registry) {
  CEF_REQUIRE_IO_THREAD();
  if (!handler_) {
    CefRefPtr<CefSchemeHandlerFactory> factory = registry->Find(scheme_, host_);
    if (factory)
      handler_ = factory->Create(nullptr, nullptr, scheme_, request_);
  }
  if (!handler_) {
    Fail();
    return;
  }
  CefRefPtr<SchemeJob> self(this);
  CefRefPtr<Callback> callback(new Callback(self));
  bool handle_request = false;
  waiting_headers_ = true;
  if (handler_->Open(request_, handle_request, callback.get())) {
    // Clearing the flag also disarms a Continue the handler may have sent from within Open: its
    // task finds nothing to wait for.
    if (handle_request && waiting_headers_) {
      waiting_headers_ = false;
      HeadersReady();
    }
    return;
  }
  if (handle_request) {
    // Open declined and asked to end the request.
    Fail();
    return;
  }
  // After a true result the job rests here until the handler calls Continue or Cancel.
  if (!handler_->ProcessRequest(request_, callback.get()))
    Fail();
}

// Settles the outcome in a fixed order: a redirect wins over an error code, and only a response
// with neither gets a pipe and a reply.
void SchemeJob::HeadersReady() {
  if (finished_ || !handler_)
    return;
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = -1;
  CefString redirect;
  handler_->GetResponseHeaders(response, length, redirect);
  if (!redirect.empty()) {
    Redirect(redirect.ToString());
    return;
  }
  if (response->GetError() != ERR_NONE) {
    Fail();
    return;
  }
  std::string mime = response->GetMimeType().ToString();
  if (mime.empty())
    mime = "text/html";
  const std::string charset = response->GetCharset().ToString();
  // Type text/css with charset utf-8 goes out as text/css;charset=utf-8.
  if (!charset.empty())
    mime += ";charset=" + charset;
  pipe_ = std::make_shared<SchemeBodyPipe>();
  QPointer<QWebEngineUrlRequestJob> job = job_;
  std::shared_ptr<SchemeBodyPipe> pipe = pipe_;
  const QByteArray content_type = QByteArray::fromStdString(mime);
  PostUi([job, pipe, content_type] {
    // Qt's job went away before the reply. Detaching marks the pipe abandoned and runs a stored
    // resume callback, so the IO side stops reading its handler.
    if (!job) {
      pipe->Detach();
      return;
    }
    // The job owns the device; Qt reads it on its own thread until the job goes.
    auto* device = new SchemeBodyDevice(pipe);
    device->setParent(job);
    job->reply(content_type, device);
  });
  buffer_.resize(kReadChunk);
  // Does not wait for the reply posted above: the pipe collects bytes before a device is attached.
  ReadMore();
}

// Loops while the handler delivers at once and the pipe has room. It leaves when the pipe pauses
// it, and Deliver's callback enters it again; when the handler promises data for later, and
// |callback| goes on; or at the end of the body or an error.
void SchemeJob::ReadMore() {
  CefRefPtr<SchemeJob> self(this);
  CefRefPtr<ReadCallback> callback(new ReadCallback(self));
  while (!finished_ && handler_) {
    int bytes_read = 0;
    bool more;
    if (!legacy_read_) {
      more = handler_->Read(buffer_.data(), kReadChunk, bytes_read, callback.get());
      // A refusal with -2 means "use the old call" only when the handler also says that it uses
      // ReadResponse. The read is then repeated in the old style; from any other handler, -2 is a
      // failure like other negative counts.
      if (!more && bytes_read == -2 && handler_->UsesReadResponse()) {
        legacy_read_ = true;
        continue;
      }
    } else {
      more = handler_->ReadResponse(buffer_.data(), kReadChunk, bytes_read, callback.get());
    }
    if (more && bytes_read > 0) {
      if (Deliver(bytes_read))
        continue;
      return;
    }
    if (more)
      return;  // the callback brings the data
    // The handler has no more to give: 0 is the normal end, and a negative count is an error.
    if (bytes_read < 0)
      Fail();
    else
      Finish();
    return;
  }
}

// Takes the result of a read that was left pending. Here 0 means the end of the body, whereas in
// ReadMore a 0 returned with true means that data is still to come.
void SchemeJob::OnAsyncRead(int bytes_read) {
  if (finished_)
    return;
  if (bytes_read > 0) {
    if (Deliver(bytes_read))
      ReadMore();
  } else if (bytes_read == 0) {
    Finish();
  } else {
    Fail();
  }
}

bool SchemeJob::Deliver(int bytes_read) {
  CefRefPtr<SchemeJob> self(this);
  IoThread* io = Context::Get() ? &Context::Get()->io_thread() : nullptr;
  // Runs on the thread that reads or detaches the pipe, so it only posts; the decision to read on
  // or cancel is made on the IO thread.
  auto resume = [self, io] {
    if (io)
      io->Post([self] {
        if (self->finished())
          return;
        if (self->pipe_->abandoned())
          self->Cancel();
        else
          self->ReadMore();
      });
  };
  if (pipe_->Append(buffer_.data(), static_cast<size_t>(bytes_read), resume))
    return true;
  // Append returns false for a full pipe and for a lost reader alike. Only the second ends the
  // job, since a pipe that refused the bytes will not call |resume|. If the reader leaves just
  // after a full Append, the resume task may come as well, and finds the job finished.
  if (pipe_->abandoned())
    Cancel();
  return false;
}

// Reached only from the read path, where HeadersReady has already made the pipe.
void SchemeJob::Finish() {
  Done();
  pipe_->Finish();
}

void SchemeJob::Fail() {
  // Has to come before Done, which drops the handler.
  if (handler_)
    handler_->Cancel();
  Done();
  if (pipe_) {
    // Qt already has its reply: the body ends with an error.
    pipe_->Fail();
    return;
  }
  QPointer<QWebEngineUrlRequestJob> job = job_;
  PostUi([job] {
    if (job)
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
  });
}

void SchemeJob::Redirect(const std::string& url) {
  Done();
  if (routed_) {
    // The handler gives the request back to the network: let it pass the router once.
    std::lock_guard<std::mutex> lock(g_routes_mutex);
    // Passed through QUrl so that the text matches what interceptRequest looks up, and stored
    // before the redirect is posted, so the pass is there when the request comes back to the
    // router.
    g_bypass_once.insert(QUrl(QString::fromStdString(url)).toString().toStdString());
  }
  QPointer<QWebEngineUrlRequestJob> job = job_;
  const QUrl target(QString::fromStdString(url));
  PostUi([job, target] {
    if (job)
      job->redirect(target);
  });
}

void SchemeJob::Cancel() {
  // Qt's job is destroyed after a complete answer too, and that also leads here; a handler that
  // has finished must not be told of a cancel.
  if (finished_)
    return;
  if (handler_)
    handler_->Cancel();
  Done();
}

}  // namespace

// The Qt handler of one scheme; every request becomes a SchemeJob.
class SchemeAdapter : public QWebEngineUrlSchemeHandler {
 public:
  explicit SchemeAdapter(SchemeRegistry* registry) : registry_(registry) {}
  // Requests that still arrive after this are aborted in requestStarted.
  void Detach() { registry_ = nullptr; }

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    Context* context = Context::Get();
    if (!registry_ || !context || !context->io_thread().running()) {
      job->fail(QWebEngineUrlRequestJob::RequestAborted);
      return;
    }
    const QUrl url = job->requestUrl();
    IoThread* io = &context->io_thread();
    if (url.scheme() != QLatin1String(kRouteScheme) && IsSlowCallRelayUrl(url)) {
      RelayFromPage(job, url, io);
      return;
    }
    if (url.scheme() == QLatin1String(kRouteScheme)) {
      Route route;
      {
        std::lock_guard<std::mutex> lock(g_routes_mutex);
        // The path is "/7" for route 7, and mid(1) drops the slash. Text that is no number gives
        // 0, which matches nothing because ids start at 1.
        auto it = g_routes.find(url.path().mid(1).toULongLong());
        if (it != g_routes.end()) {
          route = it->second;
          // A route serves one request; asking for the same URL again ends in UrlNotFound.
          g_routes.erase(it);
        }
      }
      if (!route.handler) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
      }
      CefRefPtr<SchemeJob> routed(new SchemeJob(job, route));
      // The connection holds a reference, so the SchemeJob lives at least as long as Qt's job, and
      // the handler is cancelled if the page drops the request midway.
      QObject::connect(job, &QObject::destroyed,
                       [routed, io] { io->Post([routed] { routed->Cancel(); }); });
      SchemeRegistry* registry = registry_;
      io->Post([routed, registry] { routed->Start(registry); });
      return;
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    CefRequest::HeaderMap headers;
    const auto qt_headers = job->requestHeaders();
    for (auto it = qt_headers.begin(); it != qt_headers.end(); ++it) {
      const std::string name = it.key().toStdString();
      // The whole body is served every time: partial answers cannot be expressed.
      if (plat::Lower(name) == "range" || plat::Lower(name) == "if-range")
        continue;
      headers.insert({name, it.value().toStdString()});
    }
    request->Set(url.toString().toStdString(), job->requestMethod().toStdString(), nullptr,
                 headers);
    const QUrl initiator = job->initiator();
    if (initiator.isValid())
      request->SetReferrer(initiator.toString().toStdString(), REFERRER_POLICY_DEFAULT);
    SetRequestOrigin(request, RT_SUB_RESOURCE, TT_EXPLICIT, ++g_request_id);
    SetRequestReadOnly(request);

    // Scheme and host are lower-cased because RegisterFactory lower-cases its keys and Find
    // compares exactly.
    CefRefPtr<SchemeJob> scheme_job(new SchemeJob(
        job, request, url.scheme().toLower().toStdString(), url.host().toLower().toStdString()));
    QObject::connect(job, &QObject::destroyed,
                     [scheme_job, io] { io->Post([scheme_job] { scheme_job->Cancel(); }); });
    SchemeRegistry* registry = registry_;
    io->Post([scheme_job, registry] { scheme_job->Start(registry); });
  }

 private:
  // A page's slow call sent to its own origin (see slow_call_relay.h): it never reaches the
  // scheme's factory. Only a request the page made to its own origin is relayed.
  static void RelayFromPage(QWebEngineUrlRequestJob* job, const QUrl& url, IoThread* io) {
    const QUrl initiator = job->initiator();
    // Keeps only scheme, host and port: two paths on one host compare equal, two ports do not.
    const QString origin =
        url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                     QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    const QString from =
        initiator.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                           QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    if (job->requestMethod() != "GET" || !initiator.isValid() ||
        from.compare(origin, Qt::CaseInsensitive) != 0) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    // The job is looked at on the UI thread only; other threads just carry the holder.
    auto waiting = std::make_shared<QPointer<QWebEngineUrlRequestJob>>(job);
    const std::string page_origin = origin.toStdString();
    const std::string token = job->requestHeaders().value("X-Cefshim-Token").toStdString();
    io->Post([io, url, page_origin, token, waiting] {
      RelaySlowCall(io->context(), url, page_origin, token,
                    [waiting](bool ok, const std::string& answer) {
                      PostUi([waiting, ok, answer] {
                        QWebEngineUrlRequestJob* job = waiting->data();
                        // The page may have gone while the slow call was running.
                        if (!job)
                          return;
                        if (!ok) {
                          job->fail(QWebEngineUrlRequestJob::RequestFailed);
                          return;
                        }
                        // Made a child of the job, so the buffer lasts as long as Qt may read from
                        // it and is deleted with it.
                        auto* body = new QBuffer(job);
                        body->setData(QByteArray::fromStdString(answer));
                        body->open(QIODevice::ReadOnly);
                        job->reply("text/plain", body);
                      });
                    });
    });
  }

  SchemeRegistry* registry_;
};

bool SchemeRegistrarImpl::AddCustomScheme(const CefString& scheme_name, int options) {
  const std::string name = plat::Lower(scheme_name.ToString());
  // The empty test comes first because the last condition reads name[0]. Lower-casing above makes
  // "App" and "app" one name, so the second of them is refused below.
  if (name.empty() || IsBuiltInScheme(name) ||
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-.") != std::string::npos ||
      !isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (const auto& s : schemes_) {
    if (s.first == name)
      return false;
  }
  schemes_.emplace_back(name, options);
  return true;
}

// Qt expects schemes to be registered at program start, before other WebEngine classes are used.
// Names already in |g_registered| are skipped, so a repeated call registers only what is new.
void SchemeRegistrarImpl::RegisterWithQt() {
  std::lock_guard<std::mutex> lock(g_registered_mutex);
  if (!g_registered.count(kRouteScheme)) {
    QWebEngineUrlScheme route(kRouteScheme);
    route.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // The page's own rules must not block a routed sub-resource: SecureScheme keeps an https page
    // from treating it as mixed content, and ContentSecurityPolicyIgnored exempts it from the
    // page's policy.
    route.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                   QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(route);
    g_registered.insert(kRouteScheme);
  }
  for (const auto& entry : schemes_) {
    if (g_registered.count(entry.first))
      continue;
    QWebEngineUrlScheme scheme(QByteArray::fromStdString(entry.first));
    const int options = entry.second;
    if (options & CEF_SCHEME_OPTION_STANDARD) {
      // Host and port: with Syntax::Host Qt drops the port of "scheme://host:port/".
      scheme.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
      scheme.setDefaultPort(80);
    } else {
      scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    }
    QWebEngineUrlScheme::Flags flags;
    if (options & CEF_SCHEME_OPTION_SECURE)
      flags |= QWebEngineUrlScheme::SecureScheme;
    if (options & CEF_SCHEME_OPTION_LOCAL)
      flags |= QWebEngineUrlScheme::LocalScheme;
    if (options & CEF_SCHEME_OPTION_CORS_ENABLED)
      flags |= QWebEngineUrlScheme::CorsEnabled;
    if (options & CEF_SCHEME_OPTION_CSP_BYPASSING)
      flags |= QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
    // The one flag that follows from an absent option: CEF's option names the restriction, Qt's
    // flag the permission.
    if (!(options & CEF_SCHEME_OPTION_DISPLAY_ISOLATED))
      flags |= QWebEngineUrlScheme::LocalAccessAllowed;
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
    g_registered.insert(entry.first);
  }
}

// The first route becomes cefshim-route:/1. The router redirects the request there, and
// SchemeAdapter finds the handler by that number.
std::string AddRoute(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request) {
  std::lock_guard<std::mutex> lock(g_routes_mutex);
  const uint64_t id = ++g_last_route;
  g_routes[id] = Route{handler, request};
  return std::string(kRouteScheme) + ":/" + std::to_string(id);
}

bool TakeBypass(const std::string& url) {
  std::lock_guard<std::mutex> lock(g_routes_mutex);
  auto it = g_bypass_once.find(url);
  if (it == g_bypass_once.end())
    return false;
  // Erasing by iterator removes a single pass; erasing by value would drop every equal one, and
  // two pending redirects to the same URL need one each.
  g_bypass_once.erase(it);
  return true;
}

SchemeRegistry::SchemeRegistry() = default;

SchemeRegistry::~SchemeRegistry() {
  Detach();
}

void SchemeRegistry::InstallOn(QWebEngineProfile* profile) {
  profile_ = profile;
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(g_registered_mutex);
    // The names include the route scheme, so routed requests get an adapter as well. Copying them
    // lets the adapters be installed without holding the lock.
    names.assign(g_registered.begin(), g_registered.end());
  }
  for (const auto& name : names)
    InstallAdapter(name);
}

// Does nothing without a profile, thus before InstallOn and after Detach, or when the scheme
// already has its adapter.
void SchemeRegistry::InstallAdapter(const std::string& scheme) {
  if (!profile_ || adapters_.count(scheme))
    return;
  auto* adapter = new SchemeAdapter(this);
  adapter->setParent(profile_);
  profile_->installUrlSchemeHandler(QByteArray::fromStdString(scheme), adapter);
  adapters_[scheme] = adapter;
}

// Must run while the profile still exists. The order counts: the adapters first lose their
// registry, then the profile forgets them, and only then are they deleted. A second call, such as
// the destructor's after an explicit one, finds nothing left to remove.
void SchemeRegistry::Detach() {
  for (auto& entry : adapters_)
    entry.second->Detach();
  if (profile_)
    profile_->removeAllUrlSchemeHandlers();
  for (auto& entry : adapters_)
    delete entry.second;
  adapters_.clear();
  profile_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  factories_.clear();
}

// An empty |domain| makes the factory the fallback for all hosts of the scheme, and a null
// |factory| removes the entry. The adapter stays installed after a removal; a request that then
// finds no factory fails in SchemeJob::Start.
bool SchemeRegistry::RegisterFactory(const std::string& scheme_name,
                                     const std::string& domain,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
  const std::string scheme = plat::Lower(scheme_name);
  if (scheme.empty() || IsBuiltInScheme(scheme) || scheme == kRouteScheme)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto key = std::make_pair(scheme, plat::Lower(domain));
    if (factory)
      factories_[key] = factory;
    else
      factories_.erase(key);
  }
  if (!adapters_.count(scheme)) {
    if (!OnUiThread())
      PostUi([this, scheme] { InstallAdapter(scheme); });
    else
      InstallAdapter(scheme);
  }
  return true;
}

bool SchemeRegistry::ClearFactories() {
  std::lock_guard<std::mutex> lock(mutex_);
  factories_.clear();
  return true;
}

// An entry for the exact host wins over the scheme's fallback: with factories for "docs" and for
// the empty domain, host "docs" gets the first and "img" the second. The returned reference keeps
// the factory alive even if it is replaced or cleared meanwhile.
CefRefPtr<CefSchemeHandlerFactory> SchemeRegistry::Find(const std::string& scheme,
                                                        const std::string& host) {
  CEF_REQUIRE_IO_THREAD();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = factories_.find(std::make_pair(scheme, host));
  if (it != factories_.end())
    return it->second;
  it = factories_.find(std::make_pair(scheme, std::string()));
  return it != factories_.end() ? it->second : nullptr;
}

}  // namespace cefshim
