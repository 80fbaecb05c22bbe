/*
 * Keeps one channel and one extension process running as a pair and replaces both after a loss.
 * Channel reports only change state under mutex_ and wake ConnectionLoop, which sends the beats
 * and runs HandleLoss; that restarts the pair or gives up. Received payloads go straight to the
 * data handle on the thread that delivers them. mutex_ is not recursive, so methods that take it,
 * and calls that can block or call back, run with it released.
 */
#include "ceflib/common/ipc/client_handler.h"

#include <chrono>
#include <future>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "base/os/process.h"
#include "base/os/program_dir.h"
#include "ceflib/common/ipc/data_handle_client.h"
#include "ceflib/common/ipc/frame_codec.h"
#include "ceflib/common/util/events.h"

namespace ipc {

ClientHandler::ClientHandler() = default;

// The connection thread is joined before the channel is taken out, because a restart still running
// there could put a new channel into channel_. quit_ is set under the lock, so the loop cannot
// miss the wake-up between its check and its wait.
ClientHandler::~ClientHandler() {
  delegates_.Clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    heart_.Stop();
    wake_.notify_all();
  }
  if (connection_thread_.joinable())
    connection_thread_.join();
  std::shared_ptr<ChannelClient> channel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channel.swap(channel_);
  }
  if (channel)
    CloseChannel(std::move(channel));
}

std::shared_ptr<DataHandle> ClientHandler::CreateDataHandle() {
  return std::make_shared<DataHandleClient>();
}

std::string ClientHandler::NewChannelName() {
  // random_generator draws from the system's cryptographic source.
  std::string name = boost::uuids::to_string(boost::uuids::random_generator()());
  std::lock_guard<std::mutex> lock(mutex_);
  channel_name_ = name;
  return name;
}

// NewChannelName takes mutex_ itself, so it has to finish before the lock below. The channel
// becomes current before its Init runs, so its first report already passes the comparison with
// channel_.
std::shared_ptr<ChannelClient> ClientHandler::OpenChannel() {
  auto channel = std::make_shared<ChannelClient>(NewChannelName(), this);
  std::lock_guard<std::mutex> lock(mutex_);
  channel_ = channel;
  return channel;
}

// Can be called again after a failure: the former channel is closed first, while the decoder and
// the connection thread are kept. The closing happens without the lock, since it may wait and the
// old channel's threads may need the lock to report.
bool ClientHandler::Init() {
  if (extension_enabled_)
    return true;
  std::shared_ptr<ChannelClient> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(channel_);
  }
  if (old)
    CloseChannel(std::move(old));
  std::shared_ptr<ChannelClient> channel = OpenChannel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!data_handle_)
      data_handle_ = CreateDataHandle();
    if (!connection_thread_.joinable())
      connection_thread_ = std::thread([this] { ConnectionLoop(); });
  }
  // The channel comes first: if its Init fails, no program is started.
  bool ok = channel->Init() && RunExtensionProcess();
  util::SC("ClientHandler::Init", ok ? "1" : "0");
  return ok;
}

void ClientHandler::AddDelegate(Delegate* delegate) {
  delegates_.Add(delegate);
}

void ClientHandler::RemoveDelegate(Delegate* delegate) {
  delegates_.Remove(delegate);
}

std::shared_ptr<ChannelClient> ClientHandler::channel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_;
}

std::string ClientHandler::channel_name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_name_;
}

pid_t ClientHandler::extension_pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return process_ ? process_->pid() : 0;
}

bool ClientHandler::Send(const std::string& payload) {
  std::shared_ptr<ChannelClient> channel = this->channel();
  return channel && channel->Send(payload.data(), static_cast<int>(payload.size()), 0);
}

void ClientHandler::CallMethod(const std::string& extension_id,
                               const std::string& method,
                               const std::string& args,
                               const CallbackInfo& info) {
  if (channel()) {
    Send(BuildCallMethodRequest(extension_id, method, args, info));
    return;
  }
  // Nothing would ever answer a call queued nowhere: the caller hears the failure now.
  Json::Value reply(Json::objectValue);
  reply["function"] = "OnMethodError";
  reply["error"] = kNoChannelError;
  reply["callback_info"] = MakeCallbackInfo(info);
  reply["msg"] = "extension process unavailable";
  // The byte count of msg, 29 for this text.
  reply["len"] = static_cast<int>(reply["msg"].asString().size());
  // Handed on as the channel hands on a received frame: its payload, after the length.
  PacketBlock frame = EncodeMethodReplyFrame(reply.toStyledString());
  // Skips the 4 length bytes: a frame of 104 bytes is handed on as 100. The decoder runs on the
  // caller's thread here, before CallMethod returns.
  if (frame && frame.size() > 4)
    OnReceive(reinterpret_cast<const char*>(frame.data()) + 4, static_cast<int>(frame.size() - 4));
}

void ClientHandler::OnConnectSuccess(ChannelClient* from) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (from != channel_.get()) {
    util::SC("ClientHandler::OnConnectSuccess", "replaced channel ignored");
    return;
  }
  util::SCString("ClientHandler::OnConnectSuccess", std::to_string(crash_count_));
  heart_.Start(IPCHeart::Clock::now());
  wake_.notify_all();
}

void ClientHandler::OnDisconnect(ChannelClient* from) {
  // May run on the channel's send thread: the loss is handled on the connection thread,
  // which can stop this channel without waiting for itself.
  std::lock_guard<std::mutex> lock(mutex_);
  if (from != channel_.get()) {
    util::SC("ClientHandler::OnDisconnect", "replaced channel ignored");
    return;
  }
  // Stopping the heart keeps the loop from beating on a lost channel. The loss is a flag, not a
  // count, so several reports before the loop looks are handled as one loss.
  heart_.Stop();
  loss_pending_ = true;
  wake_.notify_all();
}

// The handle is copied under the lock but used outside it, so decoding neither blocks the other
// methods nor deadlocks if it calls back into this object.
void ClientHandler::OnReceive(const char* data, int length) {
  std::shared_ptr<DataHandle> handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = data_handle_;
  }
  if (handle)
    handle->HandleData(data, length);
}

// On the connection thread the wait is skipped, because SendHeart calls this during its own beat
// and would wait for itself. Elsewhere the caller must not hold a lock that a listener needs: the
// beat may be handling a loss and calling listeners.
void ClientHandler::StopHeart() {
  std::unique_lock<std::mutex> lock(mutex_);
  heart_.Stop();
  if (std::this_thread::get_id() != connection_thread_.get_id())
    wake_.wait(lock, [this] { return !beat_under_way_; });
}

void ClientHandler::ResetHeart() {
  std::lock_guard<std::mutex> lock(mutex_);
  heart_.Start(IPCHeart::Clock::now());
  wake_.notify_all();
}

bool ClientHandler::IsHeartBeating() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !heart_.stopped();
}

// The lock is held from the checks up to the wait, which releases it, so no notification falls in
// between. After each action the loop starts over, because quit_, a loss or the heart may have
// changed while it was unlocked. A pending loss goes before a beat.
void ClientHandler::ConnectionLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (loss_pending_) {
      loss_pending_ = false;
      lock.unlock();
      HandleLoss();
      lock.lock();
      continue;
    }
    if (heart_.TakeBeat(IPCHeart::Clock::now())) {
      // Stays set until SendHeart returns, including any loss handled inside it; StopHeart waits
      // for this flag.
      beat_under_way_ = true;
      lock.unlock();
      SendHeart();
      lock.lock();
      beat_under_way_ = false;
      wake_.notify_all();
      continue;
    }
    // A stopped heart has no next beat to wait for, so only a notification ends this wait. A
    // spurious wake-up just repeats the checks.
    if (heart_.stopped())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, heart_.next_beat());
  }
}

void ClientHandler::SendHeart() {
  std::shared_ptr<ChannelClient> channel = this->channel();
  if (!channel) {
    StopHeart();
    return;
  }
  if (IsExtensionProcessAlive()) {
    // sizeof counts the terminating zero, so the payload is 6 bytes.
    static const char kHeart[] = "heart";
    if (channel->Send(kHeart, sizeof(kHeart), 0)) {
      ++heartbeats_;
      return;
    }
  } else {
    util::SC("ClientHandler::SendHeart", "extension process exit");
  }
  // Reached when the process has gone or the channel refused the beat; either counts as one loss.
  HandleLoss();
}

// Runs on the connection thread only. loss_pending_ is cleared before the restart, so a loss the
// new channel reports meanwhile is kept for the loop's next round.
void ClientHandler::HandleLoss() {
  util::SCString("ClientHandler::OnDisconnect", "crash_count=" + std::to_string(crash_count_));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    heart_.Stop();
    // Whatever the channel reported for this loss is covered by handling it now.
    loss_pending_ = false;
  }
  // With kMaxLosses 3, losses 1 and 2 restart and the third gives up. Without listeners the count
  // goes on rising, so after five such losses a newly added listener sees the sixth give up.
  int count = ++crash_count_;
  if (count >= kMaxLosses && !delegates_.empty()) {
    // Given up: the channel leaves the handler, so later calls are answered at once
    // instead of queueing where nothing reads.
    std::shared_ptr<ChannelClient> channel;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      channel.swap(channel_);
    }
    if (channel)
      CloseChannel(channel);
    extension_enabled_ = false;
    crash_count_ = 0;
    // The flag and count are reset first, so a listener asking IsExtensionEnabled during this call
    // already gets false. The set is then emptied; listeners must be added again to hear of later
    // losses.
    delegates_.ForEach([](Delegate* delegate) { delegate->OnDisableSeparationProcess(); });
    delegates_.Clear();
    return;
  }
  // Listeners are told after the attempt, whether or not it worked; a failed start has by then
  // cleared the enabled flag.
  RestartExtensionProcess();
  delegates_.ForEach([](Delegate* delegate) { delegate->OnSeparationProcessCrash(); });
}

bool ClientHandler::RestartExtensionProcess() {
  util::SC("ClientHandler::RestartExtensionProcess", "");
  if (IsExtensionProcessAlive()) {
    util::SC("ClientHandler::RestartExtensionProcess", "extension exists");
    KillExtensionProcess();
  }
  // Without a channel there is nothing to replace: no program is started and the enabled flag
  // stays as it was.
  std::shared_ptr<ChannelClient> old = channel();
  if (!old)
    return false;
  CloseChannel(std::move(old));
  std::shared_ptr<ChannelClient> channel = OpenChannel();
  if (channel->Init() && RunExtensionProcess())
    return true;
  extension_enabled_ = false;
  return false;
}

bool ClientHandler::IsExtensionProcessAlive() {
  std::shared_ptr<plat::Process> process;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    process = process_;
  }
  return process && process->IsRunning();
}

void ClientHandler::KillExtensionProcess() {
  util::SC("ClientHandler::KillExtensionProcess", "");
  std::shared_ptr<plat::Process> process;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out before the kill, so extension_pid gives 0 and IsExtensionProcessAlive false from
    // here on, even if Kill fails.
    process.swap(process_);
  }
  if (process && !process->Kill())
    util::SC("EndProcess", "fail");
}

// Tries follow each other without a pause. The result is stored even when null, so a failed start
// also drops the process kept before.
bool ClientHandler::StartExtensionProcess(const std::string& path,
                                          const std::vector<std::string>& args) {
  std::shared_ptr<plat::Process> process;
  for (int i = 0; i < kStartTries && !process; ++i) {
    int error = 0;
    process = plat::Process::Spawn(path, args, &error);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  process_ = process;
  return process != nullptr;
}

std::string ClientHandler::ExtensionPathInProgramFolder(const std::string& tag) {
  std::string path = plat::ProgramDir() + "/extension";
  util::SCString(tag, path);
  return path;
}

bool ClientHandler::StartAndReportExtensionProcess(const std::string& tag,
                                                   const std::string& path,
                                                   const std::vector<std::string>& args) {
  bool ok = StartExtensionProcess(path, args);
  std::string cmd_line;
  for (const std::string& arg : args)
    cmd_line += (cmd_line.empty() ? "" : " ") + arg;
  util::SCString(tag, std::string(ok ? "1" : "0") + " cmd_line = " + cmd_line);
  return ok;
}

// Must be called without mutex_: Uninit joins the channel's threads, and one waiting for that lock
// to report would hold up the close until the time-out. The promise is shared, so the helper can
// still set it after the caller has left.
void ClientHandler::CloseChannel(std::shared_ptr<ChannelClient> channel) {
  // The stop runs on a helper thread that owns the last reference this side holds; when
  // it does not finish in time the helper is left to it, and the queues with it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([channel = std::move(channel), done]() mutable {
    channel->Uninit();
    // Released before the promise is set, so if this was the last reference, the channel is
    // destroyed before the caller goes on.
    channel.reset();
    done->set_value();
  }).detach();
  if (finished.wait_for(std::chrono::milliseconds(kUninitWaitMs)) != std::future_status::ready)
    util::SC("ClientHandler::CloseChannel", "abandoned");
}

}  // namespace ipc
