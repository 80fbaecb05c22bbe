#include "browser/page_script/page_script_host.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>

#include "base/os/env_int.h"
#include "browser/page_script/slow_call_relay.h"
#include "common/link/lifecycle_frame.h"
#include "common/link/script_call_frame.h"
#include "common/link/wire_codec.h"
#include "include/base/cef_logging.h"
#include "include/cefshim/browser_options.h"

namespace cefshim {

namespace {

// 256 random bits as hex, from the kernel's generator.
std::string MakeToken() {
  std::random_device random;
  std::string token;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    uint32_t v = random();
    for (int j = 0; j < 4; ++j) {
      token.push_back(kHex[(v >> (j * 8)) & 0xf]);
      token.push_back(kHex[(v >> (j * 8 + 4)) & 0xf]);
    }
  }
  return token;
}

std::string OriginText(const QUrl& url) {
  return url
      .toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                QUrl::StripTrailingSlash)
      .toStdString();
}

// The fast-call limit when none is set: CEFSHIM_PAGE_CALL_LIMIT_MS when it holds a positive
// number of milliseconds (the test runs give their pagehosts more time, as a loaded machine
// can answer a sound call late), else 3000 ms.
int DefaultPageCallLimitMs() {
  static const int value = plat::EnvInt("CEFSHIM_PAGE_CALL_LIMIT_MS", 1, 3600000, 3000);
  return value;
}

std::atomic<int> g_page_call_limit_ms{DefaultPageCallLimitMs()};

// How long a waiting page call looks for its answer without sleeping.
constexpr std::chrono::microseconds kAnswerSpin(150);

// How long a page call past its limit waits for pagehost to confirm that it stops waiting
// (pagehost answers within a millisecond or so unless it is stopped), at most the limit.
constexpr std::chrono::milliseconds kUnwaitWait(1000);

// The native functions that the mount description |mount| (the page form of the global
// object) names as slow: per native object, "s" lists the names of its slow methods.
void CollectSlowFunctions(const QJsonValue& value, std::set<int64_t>* out, int depth = 0) {
  if (depth > 64)
    return;
  if (value.isArray()) {
    for (const QJsonValue& element : value.toArray())
      CollectSlowFunctions(element, out, depth + 1);
    return;
  }
  if (!value.isObject())
    return;
  const QJsonObject object = value.toObject();
  const QJsonObject properties = object.value("v").toObject();
  for (const QJsonValue& name : object.value("s").toArray()) {
    const QJsonObject method = properties.value(name.toString()).toObject();
    const QString tag = method.value("$").toString();
    if (tag == QLatin1String("nf") || tag == QLatin1String("r"))
      out->insert(static_cast<int64_t>(method.value("id").toDouble()));
  }
  for (const QJsonValue& property : properties)
    CollectSlowFunctions(property, out, depth + 1);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos))
    text.replace(pos, from.size(), to), pos += to.size();
}

}  // namespace

PageScriptHost::PageScriptHost(int browser_id, int64_t main_frame_id, FrameSender sender)
    : browser_id_(browser_id),
      main_frame_id_(main_frame_id),
      sender_(std::move(sender)),
      token_(MakeToken()),
      marker_("\x01pcbridge:" + MakeToken().substr(0, 8) + "\x01"),
      call_head_("{\"t\":\"" + token_ + "\",\"op\":\"call\",\"c\":"),
      next_frame_id_(main_frame_id + 1) {}

PageScriptHost::~PageScriptHost() {
  OnLinkLost();
}

QWebEngineScript PageScriptHost::MakeScript() const {
  std::string source = kPageScriptSource;
  Replace(source, "/*%VIDEO%*/", kPageVideoSource);
  Replace(source, "%TOKEN%", token_);
  Replace(source, "%MARK%", "\\x01" + marker_.substr(1, marker_.size() - 2) + "\\x01");
  QWebEngineScript script;
  script.setName(QStringLiteral("cefshim-page-transport"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(QString::fromStdString(source));
  return script;
}

bool PageScriptHost::HandlePrompt(const QUrl& security_origin,
                                  const QString& message,
                                  const QString& default_value,
                                  QString* result) {
  const std::string text = message.toStdString();
  if (text.compare(0, marker_.size(), marker_) != 0)
    return false;
  result->clear();
  const std::string& origin = OriginOf(security_origin);
  int32_t context_id = 0;
  int64_t function_id = 0;
  if (ParseCallHead(text, &context_id, &function_id)) {
    HandleCall(origin, context_id, function_id, default_value, result);
    return true;
  }
  QJsonObject head =
      QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(marker_.size()))).object();
  if (head.value("t").toString().toStdString() != token_) {
    LOG(WARNING) << "page call without the browser's token refused (" << origin << ")";
    ++refused_;
    return true;
  }
  if (head.value("op").toString() == QLatin1String("open")) {
    HandleOpen(security_origin, origin, head, result);
  } else if (head.value("op").toString().toStdString() != kScriptOpCall) {
    // A call for a context of this origin that is no call.
    auto it = contexts_.find(head.value("c").toInt());
    if (it == contexts_.end() || it->second.origin != origin)
      LOG(WARNING) << "page call for an unknown context or from another origin refused (" << origin
                   << ")";
    ++refused_;
  } else {
    HandleCall(origin, head.value("c").toInt(), static_cast<int64_t>(head.value("f").toDouble(0)),
               default_value, result);
  }
  return true;
}

bool PageScriptHost::ParseCallHead(const std::string& text,
                                   int32_t* context_id,
                                   int64_t* function_id) const {
  // The form the injected script writes: {"t":"<token>","op":"call","c":<id>,"f":<id>}.
  // Anything else (other members, spaces, other numbers) is read as JSON.
  size_t at = marker_.size();
  auto take = [&text, &at](const std::string& expected) {
    if (text.compare(at, expected.size(), expected) != 0)
      return false;
    at += expected.size();
    return true;
  };
  auto digits = [&text, &at](int max_digits, int64_t* value) {
    const size_t start = at;
    int64_t v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
           at - start < static_cast<size_t>(max_digits))
      v = v * 10 + (text[at++] - '0');
    // One digit, or several without a leading zero, and no more digits than allowed.
    if (at == start || (text[start] == '0' && at - start > 1) ||
        (at < text.size() && text[at] >= '0' && text[at] <= '9'))
      return false;
    *value = v;
    return true;
  };
  int64_t context = 0;
  if (!take(call_head_) || !digits(9, &context) || !take(",\"f\":") || !digits(15, function_id) ||
      !take("}") || at != text.size())
    return false;
  *context_id = static_cast<int32_t>(context);
  return true;
}

const std::string& PageScriptHost::OriginOf(const QUrl& security_origin) {
  // A page makes its calls from one origin, mostly: the last one is kept.
  if (security_origin != last_origin_url_ || last_origin_.empty()) {
    last_origin_url_ = security_origin;
    last_origin_ = OriginText(security_origin);
  }
  return last_origin_;
}

void PageScriptHost::HandleOpen(const QUrl& security_origin,
                                const std::string& origin,
                                const QJsonObject& head,
                                QString* result) {
  const bool is_main = head.value("top").toBool();
  // A new main document means the old one and its sub-frames are gone, whether or not the
  // new one gets native objects: their contexts go here, before the new one's is made. The
  // main frame's load start releases nothing (a load may keep its document), and QtWebEngine
  // reports no load start at all for a load that starts while the previous one still runs.
  if (is_main) {
    ReleaseAll();
    ++main_documents_opened_;
  }
  if (mount_policy_ && !mount_policy_(security_origin, QUrl(head.value("u").toString()))) {
    LOG(WARNING) << "no native objects for a frame of " << origin << " (not a bridge origin)";
    ++refused_;
    return;
  }
  const int32_t context_id = next_context_id_++;
  // A sub-frame's document that presents the secret its frame's previous document was given
  // gets that frame's id, once; every other sub-frame document is a new frame. Ids are never
  // given twice.
  int64_t frame_id = main_frame_id_;
  std::string handoff;
  if (!is_main) {
    auto known = handoffs_.find(head.value("h").toString().toStdString());
    if (known != handoffs_.end()) {
      frame_id = known->second;
      handoffs_.erase(known);
      // The frame's previous document is gone (pagehost releases its context before it
      // makes the next one), so its context is forgotten here too.
      for (auto it = contexts_.begin(); it != contexts_.end();) {
        if (it->second.frame_id == frame_id)
          it = contexts_.erase(it);
        else
          ++it;
      }
    } else {
      frame_id = next_frame_id_++;
    }
    handoff = MakeToken().substr(0, 32);
  }
  std::string payload;
  WireWriter writer(&payload);
  PutLifecycleHead(&writer, LinkLifecycle::kContextCreated, frame_id, context_id);
  writer.PutString(head.value("u").toString().toStdString());
  writer.PutU8(is_main ? 1 : 0);
  writer.PutI64(is_main ? 0 : main_frame_id_);
  writer.PutString(head.value("n").toString().toStdString());
  writer.PutString(origin);
  if (!link_up_ || !sender_(LinkFrameKind::kLifecycle, payload))
    return;
  contexts_[context_id] = ContextInfo{origin, frame_id, {}};
  if (!handoff.empty())
    handoffs_[handoff] = frame_id;
  std::string answer;
  if (!CallPagehost(context_id, kScriptOpMount, std::string(), PageCallTimeLimit(), &answer))
    return;
  const QJsonObject mount = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  CollectSlowFunctions(mount.value("v"), &contexts_[context_id].slow_functions);
  // Pages that may not reach the push server send slow calls through the browser.
  if (mount.value("ws").toInt() > 0)
    SetSlowCallPort(token_, static_cast<uint16_t>(mount.value("ws").toInt()));
  const std::string handoff_member = handoff.empty() ? "" : ",\"h\":\"" + handoff + "\"";
  *result = QString::fromStdString("{\"c\":" + std::to_string(context_id) + handoff_member +
                                   ",\"r\":" + answer + "}");
}

void PageScriptHost::HandleCall(const std::string& origin,
                                int32_t context_id,
                                int64_t function_id,
                                const QString& body,
                                QString* result) {
  auto it = contexts_.find(context_id);
  if (it == contexts_.end() || it->second.origin != origin) {
    LOG(WARNING) << "page call for an unknown context or from another origin refused (" << origin
                 << ")";
    ++refused_;
    return;
  }
  // A declared-slow method must not hold the GUI thread: it runs without being waited for
  // and its callbacks are pushed (the injected script sends these through the slow path,
  // so this is only a fallback).
  const bool slow = it->second.slow_functions.count(function_id);
  std::string answer;
  if (CallPagehost(context_id, kScriptOpCall, body.toStdString(),
                   slow ? std::chrono::milliseconds(0) : PageCallTimeLimit(), &answer))
    *result = QString::fromStdString(answer);
}

bool PageScriptHost::CallPagehost(int32_t context_id,
                                  const std::string& op,
                                  const std::string& json,
                                  std::chrono::milliseconds limit,
                                  std::string* answer) {
  if (!link_up_)
    return false;
  // Without a limit nobody waits (call id 0): pagehost runs the call and pushes its
  // callbacks.
  const uint32_t call_id = limit.count() ? next_call_id_++ : 0;
  if (next_call_id_ == 0)
    next_call_id_ = 1;
  const std::string payload = EncodeScriptCall({context_id, call_id, op, json});
  if (kLinkFrameHeader + payload.size() > kMaxQueuedLinkBytes) {
    // It could never reach pagehost: the page gets an error at once instead of waiting out
    // its time limit for an answer that cannot come.
    LOG(WARNING) << "page call of " << json.size() << " bytes refused: too large";
    *answer = R"({"e":"page call too large"})";
    return true;
  }
  auto answered_late = [this, limit] {
    ++late_calls_;
    LOG(WARNING) << "page call answered undefined: "
                 << (limit.count() ? "no answer within " + std::to_string(limit.count()) + " ms"
                                   : std::string("a declared-slow method came the fast way"));
  };
  if (call_id == 0) {
    if (sender_(LinkFrameKind::kScriptCall, payload))
      answered_late();
    return false;
  }
  ScriptReplies::Waiter waiter;
  std::unique_lock<std::mutex> lock(replies_->mutex_);
  replies_->waiters_[call_id] = &waiter;
  lock.unlock();
  if (!sender_(LinkFrameKind::kScriptCall, payload)) {
    lock.lock();
    replies_->waiters_.erase(call_id);
    return false;
  }
  lock.lock();
  // No event loop: this thread reads the answer from the link itself, or is handed it.
  replies_->Wait(lock, waiter, std::chrono::steady_clock::now() + limit);
  bool unwaited = false;
  if (!waiter.done) {
    // pagehost decides where the call's callbacks go: it confirms at once (an empty answer)
    // and pushes them once the call has run, in order with its other pushes; or its answer
    // is on its way already and comes now, to be taken as usual.
    lock.unlock();
    unwaited = sender_(LinkFrameKind::kScriptCall,
                       EncodeScriptCall({context_id, call_id, kScriptOpUnwait, std::string()}));
    lock.lock();
    if (unwaited)
      replies_->Wait(lock, waiter, std::chrono::steady_clock::now() + std::min(limit, kUnwaitWait));
  }
  replies_->waiters_.erase(call_id);
  if (!waiter.done) {
    // No word from pagehost (stopped, or far behind): the page gets undefined now, and the
    // call's callbacks are handed back to be pushed when its answer comes.
    replies_->late_.insert(call_id);
    std::shared_ptr<ReplySource> source = replies_->source_.lock();
    lock.unlock();
    if (source)
      source->WatchLateReplies();
    answered_late();
    return false;
  }
  lock.unlock();
  if (waiter.answer.empty()) {
    if (unwaited)
      answered_late();
    return false;
  }
  *answer = std::move(waiter.answer);
  return true;
}

ScriptReplies::ScriptReplies() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ScriptReplies::~ScriptReplies() {
  if (wake_fd_ >= 0)
    close(wake_fd_);
}

void ScriptReplies::SetSource(std::weak_ptr<ReplySource> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_key_ = source.lock().get();
  source_ = std::move(source);
  ++source_changes_;
  WakeWaiter();
}

void ScriptReplies::ClearSource(const ReplySource* source) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (source_key_ != source)
    return;
  source_.reset();
  source_key_ = nullptr;
}

void ScriptReplies::Wait(std::unique_lock<std::mutex>& lock,
                         const Waiter& waiter,
                         std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  // A short answer usually comes within this long: until then the thread looks at the
  // sockets without sleeping (it is blocked for the call either way), so the answer costs
  // no wake-up of this thread. It yields in between, so a process on the same core (the
  // pagehost itself on a small machine) runs first.
  const steady_clock::time_point spin_end = steady_clock::now() + kAnswerSpin;
  while (!waiter.done) {
    const steady_clock::time_point now = steady_clock::now();
    if (now >= deadline)
      break;
    std::shared_ptr<ReplySource> source = source_.lock();
    if (!source || wake_fd_ < 0) {
      // Handed the answer, or a link to read it from once one is there.
      polling_ = false;
      const uint64_t changes = source_changes_;
      answered_.wait_until(lock, deadline, [this, &waiter, changes] {
        return waiter.done || (changes != source_changes_ && wake_fd_ >= 0);
      });
      continue;
    }
    polling_ = true;
    waiting_thread_ = std::this_thread::get_id();
    lock.unlock();
    // The sockets (or another reader handing the answer over), then what came on them.
    const ReplySource::ReplyFds sockets = source->reply_fds();
    pollfd fds[3] = {
        {wake_fd_, POLLIN, 0}, {sockets.channel, POLLIN, 0}, {sockets.link, POLLIN, 0}};
    int ready = poll(fds, 3, 0);
    while (ready == 0 && steady_clock::now() < spin_end) {
      sched_yield();
      ready = poll(fds, 3, 0);
    }
    if (ready == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      ready = poll(fds, 3, static_cast<int>(left.count()) + 1);
    }
    if (ready > 0) {
      if (fds[0].revents & POLLIN) {
        uint64_t count;
        while (read(wake_fd_, &count, sizeof(count)) > 0) {
        }
      }
      if (fds[1].revents || fds[2].revents)
        source->ReadReadable(fds[1].revents != 0, fds[2].revents != 0);
    }
    lock.lock();
  }
  polling_ = false;
}

void ScriptReplies::WakeWaiter() {
  answered_.notify_all();
  if (!polling_ || waiting_thread_ == std::this_thread::get_id())
    return;
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = write(wake_fd_, &one, sizeof(one));
  } while (n < 0 && errno == EINTR);
}

std::string ScriptReplies::Deliver(const std::string& payload) {
  ScriptReplyFrame reply;
  if (!DecodeScriptReply(payload, &reply))
    return std::string();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waiters_.find(reply.call_id);
  if (it == waiters_.end() || it->second->done) {
    // An empty answer confirms that pagehost pushes the call's callbacks itself.
    if (!late_.erase(reply.call_id) || reply.answer.empty())
      return std::string();
    return EncodeScriptCall({reply.context_id, 0, kScriptOpLate, reply.answer});
  }
  it->second->answer = std::move(reply.answer);
  it->second->done = true;
  WakeWaiter();
  return std::string();
}

void ScriptReplies::Refresh() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++source_changes_;
  WakeWaiter();
}

bool ScriptReplies::HasLate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !late_.empty();
}

void ScriptReplies::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : waiters_)
    entry.second->done = true;
  late_.clear();
  WakeWaiter();
}

void PageScriptHost::OnLinkStarted() {
  link_up_ = true;
  std::string payload;
  WireWriter writer(&payload);
  PutLifecycleHead(&writer, LinkLifecycle::kBrowserCreated, 0, 0);
  writer.PutString(token_);
  sender_(LinkFrameKind::kLifecycle, payload);
}

void PageScriptHost::OnLinkLost() {
  link_up_ = false;
  ClearSlowCallPort(token_);
  contexts_.clear();
  handoffs_.clear();
  replies_->Abandon();
}

void PageScriptHost::ReleaseAll() {
  for (const auto& entry : contexts_) {
    sender_(LinkFrameKind::kLifecycle,
            LifecyclePayload(LinkLifecycle::kContextReleased, entry.second.frame_id, entry.first));
  }
  contexts_.clear();
  // The new document's sub-frames are new frames.
  handoffs_.clear();
}

int32_t PageScriptHost::main_context() const {
  for (const auto& entry : contexts_) {
    if (entry.second.frame_id == main_frame_id_)
      return entry.first;
  }
  return 0;
}

std::chrono::milliseconds PageCallTimeLimit() {
  return std::chrono::milliseconds(g_page_call_limit_ms.load());
}

void SetPageCallTimeLimit(int milliseconds) {
  g_page_call_limit_ms = milliseconds > 0 ? milliseconds : DefaultPageCallLimitMs();
}

}  // namespace cefshim
