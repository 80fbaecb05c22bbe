#include "base/os/audio.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/os/process_list.h"

namespace plat {
namespace {

int Percent(const pa_cvolume& volume) {
  return static_cast<int>(std::lround(pa_cvolume_avg(&volume) * 100.0 / PA_VOLUME_NORM));
}

pa_volume_t VolumeOf(int percent) {
  percent = std::clamp(percent, 0, 100);
  return static_cast<pa_volume_t>(std::lround(PA_VOLUME_NORM * (percent / 100.0)));
}

struct SinkFacts {
  bool found = false;
  uint32_t index = PA_INVALID_INDEX;
  std::string name;
  pa_cvolume volume{};
};

struct StreamFacts {
  uint32_t index;
  pa_cvolume volume;
};

// True when the process |pid| is |root| or runs below it (a child, a child's child, ...).
bool InTree(pid_t pid, pid_t root) {
  // The chain ends at the first process (pid 1) or the kernel's (0); the bound only guards
  // against a table read while it changed.
  for (int depth = 0; pid > 1 && depth < 256; ++depth) {
    if (pid == root)
      return true;
    pid = ParentProcess(pid);
  }
  return false;
}

// Whether the stream of the process whose id the client gave as |pid_text| counts as
// this process's own: it is this process, or runs in |tree| when one is named.
bool Ours(const char* pid_text, pid_t tree) {
  const pid_t pid = PidFromText(pid_text);
  if (pid == 0)
    return false;
  if (pid == getpid())
    return true;
  return tree > 1 && InTree(pid, tree);
}

}  // namespace

struct AudioMixer::Impl {
  pa_threaded_mainloop* loop = nullptr;
  bool started = false;  // the main loop's thread runs
  // The connection; replaced by a new one, the loop locked, once the server went away.
  pa_context* context = nullptr;
  // Watch state: read and written with the main loop locked.
  std::function<void(int)> on_change;
  std::string watched_sink;                   // as asked: "" follows the default sink
  uint32_t watched_index = PA_INVALID_INDEX;  // the sink it names now, if there is one
  bool subscribed = false;                    // on the current connection

  // The loop locked: true with a working connection, making a new one first when there is
  // none or the server went away (it may have started again since). A watch carries over.
  bool Connect() {
    if (!started)
      return false;
    if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
      return true;
    Drop();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "tutorly");
    if (!context)
      return false;
    pa_context_set_state_callback(context, &Impl::OnState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY)
        break;
      if (!PA_CONTEXT_IS_GOOD(state))
        return false;
      pa_threaded_mainloop_wait(loop);
    }
    if (on_change && Subscribe()) {
      SinkFacts facts = Sink(watched_sink);
      watched_index = facts.found ? facts.index : PA_INVALID_INDEX;
    }
    return true;
  }

  // The loop locked: lets go of the connection, telling no one.
  void Drop() {
    if (!context)
      return;
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    subscribed = false;
    watched_index = PA_INVALID_INDEX;
  }

  static void OnState(pa_context* context, void* data) {
    auto* impl = static_cast<Impl*>(data);
    // The connection broke (the server ended): the watched volume cannot be read now, and
    // the sink indexes were the old server's.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
      impl->Lost();
    pa_threaded_mainloop_signal(impl->loop, 0);
  }

  // The loop locked: subscribes the connection to sink and server changes.
  bool Subscribe() {
    if (subscribed)
      return true;
    pa_context_set_subscribe_callback(context, &Impl::OnEvent, this);
    subscribed = Succeeded([&](pa_context_success_cb_t done, void* data) {
      return pa_context_subscribe(context,
                                  static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                      PA_SUBSCRIPTION_MASK_SERVER),
                                  done, data);
    });
    return subscribed;
  }

  // The watched name stands for no sink now: reported once, as an unreadable volume.
  void Lost() {
    const bool known = watched_index != PA_INVALID_INDEX;
    watched_index = PA_INVALID_INDEX;
    if (known && on_change)
      on_change(-1);
  }

  // Waits (the loop locked) until |op| has finished; false without an operation or when
  // the connection broke meanwhile.
  bool Finish(pa_operation* op) {
    if (!op)
      return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        pa_operation_cancel(op);
        break;
      }
      pa_threaded_mainloop_wait(loop);
    }
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  std::string DefaultSink() {
    std::pair<Impl*, std::string> request{this, ""};
    Finish(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* r = static_cast<std::pair<Impl*, std::string>*>(data);
          if (info && info->default_sink_name)
            r->second = info->default_sink_name;
          pa_threaded_mainloop_signal(r->first->loop, 0);
        },
        &request));
    return request.second;
  }

  SinkFacts Sink(const std::string& name) {
    std::string resolved = name.empty() ? DefaultSink() : name;
    SinkFacts facts;
    if (resolved.empty())
      return facts;
    std::pair<Impl*, SinkFacts*> request{this, &facts};
    Finish(pa_context_get_sink_info_by_name(
        context, resolved.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* r = static_cast<std::pair<Impl*, SinkFacts*>*>(data);
          if (info && eol == 0) {
            r->second->found = true;
            r->second->index = info->index;
            r->second->name = info->name;
            r->second->volume = info->volume;
          }
          if (eol != 0)
            pa_threaded_mainloop_signal(r->first->loop, 0);
        },
        &request));
    return facts;
  }

  // The sink inputs on sink |sink_index| of this process and of the processes in |tree|.
  std::vector<StreamFacts> OwnStreams(uint32_t sink_index, pid_t tree) {
    struct Request {
      Impl* impl;
      uint32_t sink;
      pid_t tree;
      std::vector<StreamFacts> streams;
    } request{this, sink_index, tree, {}};
    Finish(pa_context_get_sink_input_info_list(
        context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
          auto* r = static_cast<Request*>(data);
          if (info && eol == 0 && info->sink == r->sink && info->has_volume) {
            if (Ours(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID), r->tree))
              r->streams.push_back({info->index, info->volume});
          }
          if (eol != 0)
            pa_threaded_mainloop_signal(r->impl->loop, 0);
        },
        &request));
    return request.streams;
  }

  static void SuccessSignal(pa_context*, int success, void* data) {
    auto* r = static_cast<std::pair<Impl*, bool>*>(data);
    r->second = success != 0;
    pa_threaded_mainloop_signal(r->first->loop, 0);
  }

  // Runs one operation that answers through SuccessSignal; true when it succeeded.
  template <typename Start>
  bool Succeeded(Start start) {
    std::pair<Impl*, bool> request{this, false};
    return Finish(start(&SuccessSignal, &request)) && request.second;
  }

  static void OnEvent(pa_context* context,
                      pa_subscription_event_type_t type,
                      uint32_t index,
                      void* data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->on_change)
      return;
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
      if (index != impl->watched_index)
        return;
      pa_operation* op = pa_context_get_sink_info_by_index(
          context, index,
          [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* impl = static_cast<Impl*>(data);
            if (info && eol == 0 && info->index == impl->watched_index && impl->on_change)
              impl->on_change(Percent(info->volume));
          },
          impl);
      if (op)
        pa_operation_unref(op);
      return;
    }
    // The watched name may stand for another sink, or none, now: the watched sink went, a
    // sink came while it was missing, or the default changed.
    const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
    const bool gone = sink && kind == PA_SUBSCRIPTION_EVENT_REMOVE && index == impl->watched_index;
    const bool came =
        sink && kind == PA_SUBSCRIPTION_EVENT_NEW && impl->watched_index == PA_INVALID_INDEX;
    const bool server = facility == PA_SUBSCRIPTION_EVENT_SERVER && impl->watched_sink.empty();
    if (gone || came || server)
      impl->Resolve();
  }

  // On the loop's thread: looks the watched name up again and reports the volume of the
  // sink it names now (-1 once when there is none). The server answers a connection's
  // requests in order, so no answer lands after a later watch's own look-up.
  void Resolve() {
    if (!watched_sink.empty()) {
      ResolveNamed(watched_sink);
      return;
    }
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* impl = static_cast<Impl*>(data);
          if (impl->on_change && impl->watched_sink.empty())
            impl->ResolveNamed(info && info->default_sink_name ? info->default_sink_name : "");
        },
        this);
    if (op)
      pa_operation_unref(op);
  }

  void ResolveNamed(const std::string& name) {
    if (name.empty()) {
      Lost();
      return;
    }
    pa_operation* op = pa_context_get_sink_info_by_name(
        context, name.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* impl = static_cast<Impl*>(data);
          if (!impl->on_change)
            return;
          if (info && eol == 0) {
            impl->watched_index = info->index;
            impl->on_change(Percent(info->volume));
          } else if (eol < 0) {
            impl->Lost();
          }
        },
        this);
    if (op)
      pa_operation_unref(op);
  }
};

// RAII lock of the main loop for the calls below.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

AudioMixer::AudioMixer() : impl_(std::make_unique<Impl>()) {
  impl_->loop = pa_threaded_mainloop_new();
  if (!impl_->loop || pa_threaded_mainloop_start(impl_->loop) < 0)
    return;
  impl_->started = true;
  LoopLock lock(impl_->loop);
  impl_->Connect();
}

AudioMixer::~AudioMixer() {
  if (impl_->started) {
    LoopLock lock(impl_->loop);
    impl_->on_change = nullptr;
    impl_->Drop();
  }
  if (impl_->loop) {
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
  }
}

bool AudioMixer::connected() {
  if (!impl_->started)
    return false;
  LoopLock lock(impl_->loop);
  return impl_->Connect();
}

std::vector<std::string> AudioMixer::SinkNames() {
  std::pair<Impl*, std::vector<std::string>> request{impl_.get(), {}};
  if (!impl_->started)
    return {};
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return {};
  impl_->Finish(pa_context_get_sink_info_list(
      impl_->context,
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* r = static_cast<std::pair<Impl*, std::vector<std::string>>*>(data);
        if (info && eol == 0)
          r->second.push_back(info->name);
        if (eol != 0)
          pa_threaded_mainloop_signal(r->first->loop, 0);
      },
      &request));
  return request.second;
}

std::string AudioMixer::DefaultSinkName() {
  if (!impl_->started)
    return "";
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return "";
  return impl_->DefaultSink();
}

int AudioMixer::SinkVolume(const std::string& sink) {
  if (!impl_->started)
    return -1;
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return -1;
  SinkFacts facts = impl_->Sink(sink);
  return facts.found ? Percent(facts.volume) : -1;
}

bool AudioMixer::SetSinkVolume(const std::string& sink, int percent) {
  if (!impl_->started)
    return false;
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return false;
  SinkFacts facts = impl_->Sink(sink);
  if (!facts.found)
    return false;
  pa_cvolume volume = facts.volume;
  pa_cvolume_set(&volume, volume.channels, VolumeOf(percent));
  return impl_->Succeeded([&](pa_context_success_cb_t done, void* data) {
    return pa_context_set_sink_volume_by_index(impl_->context, facts.index, &volume, done, data);
  });
}

int AudioMixer::OwnStreamVolume(const std::string& sink, pid_t tree) {
  if (!impl_->started)
    return -1;
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return -1;
  SinkFacts facts = impl_->Sink(sink);
  if (!facts.found)
    return -1;
  auto streams = impl_->OwnStreams(facts.index, tree);
  if (streams.empty())
    return -1;
  long sum = 0;
  for (const StreamFacts& s : streams)
    sum += Percent(s.volume);
  return static_cast<int>(std::lround(static_cast<double>(sum) / streams.size()));
}

bool AudioMixer::SetOwnStreamVolume(const std::string& sink, int percent, pid_t tree) {
  if (!impl_->started)
    return false;
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return false;
  SinkFacts facts = impl_->Sink(sink);
  if (!facts.found)
    return false;
  auto streams = impl_->OwnStreams(facts.index, tree);
  bool all = !streams.empty();
  for (StreamFacts& s : streams) {
    pa_cvolume_set(&s.volume, s.volume.channels, VolumeOf(percent));
    all = impl_->Succeeded([&](pa_context_success_cb_t done, void* data) {
      return pa_context_set_sink_input_volume(impl_->context, s.index, &s.volume, done, data);
    }) && all;
  }
  return all;
}

bool AudioMixer::WatchSinkVolume(const std::string& sink, std::function<void(int)> on_change) {
  if (!impl_->started)
    return false;
  LoopLock lock(impl_->loop);
  if (!impl_->Connect())
    return false;
  SinkFacts facts = impl_->Sink(sink);
  if (!facts.found)
    return false;
  if (!impl_->Subscribe())
    return false;
  impl_->watched_sink = sink;
  impl_->watched_index = facts.index;
  impl_->on_change = std::move(on_change);
  return true;
}

void AudioMixer::StopWatching() {
  if (!impl_->started)
    return;
  LoopLock lock(impl_->loop);
  impl_->on_change = nullptr;
  impl_->watched_sink.clear();
  impl_->watched_index = PA_INVALID_INDEX;
}

}  // namespace plat
