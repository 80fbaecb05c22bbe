#include "browser/page_script/page_script_host.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <fstream>
#include <random>

#include "common/link/wire_codec.h"
#include "include/base/cef_logging.h"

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

std::string OriginOf(const QUrl& url) {
  return url
      .toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo |
                QUrl::StripTrailingSlash)
      .toStdString();
}

// How long a page call blocks the GUI thread for its answer before it waits in a local event
// loop instead (most answers come within a fraction of a millisecond).
constexpr std::chrono::microseconds kBlockingWait(2000);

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
  QJsonObject head =
      QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(marker_.size()))).object();
  const std::string origin = OriginOf(security_origin);
  if (head.value("t").toString().toStdString() != token_) {
    LOG(WARNING) << "page call without the browser's token refused (" << origin << ")";
    ++refused_;
    return true;
  }
  const std::string op = head.value("op").toString().toStdString();
  if (op == "open") {
    if (mount_policy_ && !mount_policy_(security_origin, QUrl(head.value("u").toString()))) {
      LOG(WARNING) << "no native objects for a frame of " << origin << " (not a bridge origin)";
      ++refused_;
      return true;
    }
    const int32_t context_id = next_context_id_++;
    const bool is_main = head.value("top").toBool();
    const int64_t frame_id = is_main ? main_frame_id_ : next_frame_id_++;
    std::string payload;
    WireWriter writer(&payload);
    writer.PutU8(static_cast<uint8_t>(LinkLifecycle::kContextCreated));
    writer.PutI64(frame_id);
    writer.PutI32(context_id);
    writer.PutString(head.value("u").toString().toStdString());
    writer.PutU8(is_main ? 1 : 0);
    writer.PutI64(is_main ? 0 : main_frame_id_);
    writer.PutString(head.value("n").toString().toStdString());
    writer.PutString(origin);
    if (!link_up_ || !sender_(LinkFrameKind::kLifecycle, payload))
      return true;
    contexts_[context_id] = ContextInfo{origin, frame_id};
    std::string answer;
    if (!CallPagehost(context_id, "mount", std::string(), &answer))
      return true;
    *result =
        QString::fromStdString("{\"c\":" + std::to_string(context_id) + ",\"r\":" + answer + "}");
    return true;
  }
  const int32_t context_id = head.value("c").toInt();
  auto it = contexts_.find(context_id);
  if (it == contexts_.end() || it->second.origin != origin) {
    LOG(WARNING) << "page call for an unknown context or from another origin refused (" << origin
                 << ")";
    ++refused_;
    return true;
  }
  if (op != "call") {
    ++refused_;
    return true;
  }
  std::string answer;
  if (CallPagehost(context_id, "call", default_value.toStdString(), &answer))
    *result = QString::fromStdString(answer);
  return true;
}

bool PageScriptHost::CallPagehost(int32_t context_id,
                                  const std::string& op,
                                  const std::string& json,
                                  std::string* answer) {
  if (!link_up_)
    return false;
  const uint32_t call_id = next_call_id_++;
  if (next_call_id_ == 0)
    next_call_id_ = 1;
  std::string payload;
  WireWriter writer(&payload);
  writer.PutI32(context_id);
  writer.PutU32(call_id);
  writer.PutString(op);
  writer.PutString(json);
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
  replies_->answered_.wait_for(lock, kBlockingWait, [&waiter] { return waiter.done; });
  if (!waiter.done) {
    // A slow answer: the GUI keeps running meanwhile.
    QEventLoop loop;
    waiter.blocking = false;
    waiter.loop = &loop;
    while (!waiter.done) {
      lock.unlock();
      loop.exec(QEventLoop::AllEvents);
      lock.lock();
    }
  }
  replies_->waiters_.erase(call_id);
  lock.unlock();
  if (waiter.answer.empty())
    return false;
  *answer = std::move(waiter.answer);
  return true;
}

bool ScriptReplies::Deliver(const std::string& payload) {
  WireReader reader(payload.data(), payload.size());
  int32_t context_id = 0;
  uint32_t call_id = 0;
  std::string json;
  if (!reader.GetI32(&context_id) || !reader.GetU32(&call_id) || !reader.GetString(&json))
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waiters_.find(call_id);
  if (it == waiters_.end() || it->second->done)
    return false;
  it->second->answer = std::move(json);
  it->second->done = true;
  if (it->second->blocking) {
    answered_.notify_all();
    return false;
  }
  return true;
}

void PageScriptHost::OnScriptReply(const std::string& payload) {
  if (replies_->Deliver(payload))
    WakeAnswered();
}

void PageScriptHost::WakeAnswered() {
  std::lock_guard<std::mutex> lock(replies_->mutex_);
  for (auto& entry : replies_->waiters_) {
    if (entry.second->done && entry.second->loop)
      entry.second->loop->quit();
  }
}

void PageScriptHost::OnLinkStarted() {
  link_up_ = true;
  std::string payload;
  WireWriter writer(&payload);
  writer.PutU8(static_cast<uint8_t>(LinkLifecycle::kBrowserCreated));
  writer.PutI64(0);
  writer.PutI32(0);
  writer.PutString(token_);
  sender_(LinkFrameKind::kLifecycle, payload);
}

void PageScriptHost::OnLinkLost() {
  link_up_ = false;
  contexts_.clear();
  std::lock_guard<std::mutex> lock(replies_->mutex_);
  for (auto& entry : replies_->waiters_) {
    entry.second->done = true;
    if (entry.second->loop)
      entry.second->loop->quit();
  }
}

void PageScriptHost::ReleaseAll() {
  for (const auto& entry : contexts_) {
    std::string payload;
    WireWriter writer(&payload);
    writer.PutU8(static_cast<uint8_t>(LinkLifecycle::kContextReleased));
    writer.PutI64(entry.second.frame_id);
    writer.PutI32(entry.first);
    sender_(LinkFrameKind::kLifecycle, payload);
  }
  contexts_.clear();
}

}  // namespace cefshim
