// The channel operations of the engine: configuration, join and leave of the room, the
// version, the token, the channel profile and the client role.
#include <cstring>

#include "platform/velaengine/src/engine_call_args.h"
#include "platform/velaengine/src/engine_clock.h"
#include "platform/velaengine/src/loopback_engine.h"

namespace vela {
namespace {

using H = velartc::IVelaRtcEngineEventHandler;

// Connection states and reasons as the events carry them.
constexpr int kStateDisconnected = 1;
constexpr int kStateConnecting = 2;
constexpr int kStateConnected = 3;
constexpr int kStateFailed = 5;
constexpr int kReasonConnecting = 0;
constexpr int kReasonJoinSuccess = 1;
constexpr int kReasonJoinFailed = 2;
constexpr int kReasonLeave = 5;

// A room that is closed, unusable, out of space or of another channel shares the default code -5;
// only a full room and a taken uid can be told apart by the caller.
int RoomResultCode(RoomSegment::Result result) {
  switch (result) {
    case RoomSegment::kOk:
      return 0;
    case RoomSegment::kFull:
      return -4;
    case RoomSegment::kUidTaken:
      return -6;
    default:
      return -5;
  }
}

}  // namespace

// Channel and uid must be shorter than their kChannelBytes and kUidBytes limits, the same bound
// RoomSegment::Join applies, so a name accepted here is not refused there for its length.
// leaveChannel leaves configured_ set, so a later join can reuse these values. The token is not
// checked.
int LoopbackEngine::configureEngine(const char* token,
                                    const char* channel,
                                    const char* uid,
                                    const char* info,
                                    int option1,
                                    int option2) {
  return Call("configureEngine", Args(J(token), J(channel), J(uid), J(info), option1, option2),
              [&] {
                if (!channel || !*channel || std::strlen(channel) >= kChannelBytes || !uid ||
                    !*uid || std::strlen(uid) >= kUidBytes)
                  return -2;
                std::lock_guard<std::mutex> lock(mutex_);
                if (joined_)
                  return -3;
                token_ = Text(token);
                channel_ = channel;
                uid_ = uid;
                configured_ = true;
                return 0;
              });
}

// Works in three steps so that mutex_ is not held during room_.Join, which may sleep and retry:
// copy the settings under mutex_, join under roomMutex_, then mark the engine joined under mutex_
// again.
int LoopbackEngine::joinChannel(const char* info) {
  return Call("joinChannel", Args(J(info)), [&] {
    std::string channel;
    std::string uid;
    uint32_t flags;
    const int64_t startMs = SteadyMs();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!configured_)
        return -1;
      if (joined_)
        return -3;
      channel = channel_;
      uid = uid_;
      flags = LocalFlagsLocked();
    }
    // RoomName gives an empty name for a name space that is empty, over 64 characters or has a
    // character outside letters, digits, '_' and '-'. The join then ends before any event is
    // posted.
    const std::string name = RoomName(settings_.nameSpace, envMode_, channel);
    if (name.empty())
      return -2;
    Post([](H* h) { h->OnConnectionStateChanged(kStateConnecting, kReasonConnecting); });
    RoomSegment::Result result;
    {
      std::lock_guard<std::mutex> lock(roomMutex_);
      result = room_.Join(name, channel, uid, flags);
    }
    const int code = RoomResultCode(result);
    if (code != 0) {
      Post([code](H* h) {
        // The event carries the positive form of the code: a full room returns -4 and reports
        // error 4.
        h->OnError(-code);
        h->OnConnectionStateChanged(kStateFailed, kReasonJoinFailed);
      });
      return code;
    }
    const int64_t joinMs = SteadyMs();
    // The counters are reset before joined_ is set, so a thread that sees joined_ true under
    // mutex_ adds to the new call's totals and not to those of the last one.
    stats_.Start(joinMs);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      joined_ = true;
      joinMs_ = joinMs;
      joinGeneration_++;
    }
    const int elapsed = static_cast<int>(MsSince(startMs));
    // The once-per-join line of the monitor log.
    const std::string mirun = "join channel=" + channel + " uid=" + uid + " app=" + appId_ +
                              " env=" + std::to_string(envMode_) +
                              " elapsed=" + std::to_string(elapsed) + " engine=1.0.0-loopback";
    // One posted call makes the three callbacks, which fixes their order. It holds its own copies
    // of the strings, as the c_str() pointers must be valid when it runs.
    Post([channel, uid, elapsed, mirun](H* h) {
      h->OnJoinChannelSuccess(channel.c_str(), uid.c_str(), elapsed);
      h->OnConnectionStateChanged(kStateConnected, kReasonJoinSuccess);
      h->OnLogReport("Mirun", mirun.c_str());
    });
    WakeFrameThread();
    return 0;
  });
}

// Clearing joined_ first, under the lock, means that of two threads leaving at once one goes on
// and the other gets -1.
int LoopbackEngine::leaveChannel() {
  return Call("leaveChannel", Args(), [&] {
    StatsContext context;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!joined_)
        return -1;
      joined_ = false;
      context = StatsContextLocked();
    }
    // The final figures are gathered before room_.Leave(), because that drops the mapping and a
    // later Snapshot would list no members.
    const velartc::RtcStats stats =
        stats_.Whole(SteadyMs(), UidsOf(RemoteAudioMembers()), context).rtc;
    {
      std::lock_guard<std::mutex> lock(roomMutex_);
      room_.Leave();
    }
    Post([stats](H* h) {
      h->OnLeaveChannel(stats);
      h->OnConnectionStateChanged(kStateDisconnected, kReasonLeave);
    });
    WakeFrameThread();
    return 0;
  });
}

// |build| may be null. The call is logged directly, without Call, as the result is a string and
// not a code.
const char* LoopbackEngine::GetVersion(int* build) {
  callLog_.Add("GetVersion", Args(build != nullptr), 0);
  if (build)
    *build = 1;
  return "1.0.0-loopback";
}

int LoopbackEngine::setChannelProfile(int profile) {
  return Call("setChannelProfile", Args(profile), [&] {
    if (profile < 0 || profile > 2)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (joined_)
      return -1;
    channelProfile_ = profile;
    return 0;
  });
}

// The role may be set at any time, but the event goes out only when joined and the role differs:
// going from 1 to 2 in a room posts (1, 2), while setting 2 again posts nothing. Post runs after
// the lock is released.
int LoopbackEngine::setClientRole(int role) {
  return Call("setClientRole", Args(role), [&] {
    if (role != 1 && role != 2)
      return -2;
    int old;
    bool joined;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old = clientRole_;
      clientRole_ = role;
      joined = joined_;
    }
    if (joined && old != role)
      Post([old, role](H* h) { h->OnClientRoleChanged(old, role); });
    return 0;
  });
}

// Unlike configureEngine this refuses a null or empty token, and it works whether or not the
// engine is joined.
int LoopbackEngine::renewToken(const char* token) {
  return Call("renewToken", Args(J(token)), [&] {
    if (!token || !*token)
      return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = token;
    return 0;
  });
}

}  // namespace vela
