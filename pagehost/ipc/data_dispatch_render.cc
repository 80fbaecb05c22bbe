/*
 * Matches answers to waiting callbacks by id: AddCallback stores an entry, OnReply has the text
 * sorted into success or error, and both outcomes meet in Answer, which takes the entry out and
 * runs it. Events and frames bypass that table and go straight to ExtensionSinks. One mutex guards
 * the table and the id counter.
 */
#include "pagehost/ipc/data_dispatch_render.h"

#include "ceflib/common/ipc/method_reply.h"
#include "pagehost/ipc/extension_sinks.h"

namespace ipc {

DataDispatchRender* DataDispatchRender::GetInstance() {
  static DataDispatchRender* instance = new DataDispatchRender();
  return instance;
}

int DataDispatchRender::AddCallback(ReplyFunction function,
                                    CefRefPtr<CefBaseRefCounted> first,
                                    CefRefPtr<CefBaseRefCounted> second) {
  std::lock_guard<std::mutex> lock(mutex_);
  int id = ++last_id_;
  callbacks_[id] = Entry{function, std::move(first), std::move(second)};
  return id;
}

void DataDispatchRender::OnReply(const std::string& text) {
  RouteMethodReply(text, this);
}

void DataDispatchRender::OnExtensionEvent(const std::string& extension_id,
                                          const std::string& name,
                                          const std::string& data) {
  ExtensionSinks::GetInstance()->DeliverEvent(extension_id, name, data);
}

void DataDispatchRender::OnVideoFrame(const VideoFrameArgs& frame) {
  ExtensionSinks::GetInstance()->DeliverFrame(frame);
}

void DataDispatchRender::OnMethodSucceed(const Json::Value& reply) {
  Answer(reply, false);
}

void DataDispatchRender::OnMethodError(const Json::Value& reply) {
  Answer(reply, true);
}

void DataDispatchRender::Answer(const Json::Value& reply, bool error) {
  // An error's code is not passed on: the callback reads the outcome from the text.
  MethodReply read;
  // An unreadable reply leaves its entry in place, so a later well-formed one with the same id
  // still gets through.
  if (!ReadMethodReply(reply, error, &read))
    return;
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = callbacks_.find(read.info.callback_id);
    if (it == callbacks_.end())
      return;
    // Taken out under the lock but called after it is released: a repeated reply finds nothing,
    // and the callback may itself call AddCallback, which locks the same non-recursive mutex.
    entry = std::move(it->second);
    callbacks_.erase(it);
  }
  if (entry.function)
    entry.function(entry.first, entry.second, read.text);
}

size_t DataDispatchRender::PendingCallbacks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacks_.size();
}

}  // namespace ipc
