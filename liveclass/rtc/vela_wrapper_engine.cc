// The engine's life shared by the wrappers that drive an engine in their own process: its
// creation, the channel configuration, the join and the join state.
#include "ceflib/common/config.h"
#include "ceflib/common/sub_process_use_report.h"
#include "ceflib/common/util/events.h"
#include "liveclass/rtc/vela_wrapper_base.h"

namespace {

// The environment name of the configuration's "environment_mode".
std::string EnvironmentName(const std::string& configured) {
  if (configured == "online")
    return "kEnvProduct";
  if (configured == "stg")
    return "kEnvSTG";
  return "kEnvTest";
}

}  // namespace

int VelaWrapperBase::CreateEngine(const std::string& tag,
                                  const std::string& device_id,
                                  velartc::IVelaRtcEngineEventHandler* handler) {
  util::SCString(tag + "initVela", "");
  if (engine_)
    return 0;
  const std::string app = util::GetConfigAppNameId();
  VelaSetLogReportContext(app.c_str(), device_id.c_str(), util::GetUpdateAid().c_str(),
                          app.c_str());
  setEnvironmentMode(EnvironmentName(util::GetConfigEnvironmentMode()));
  SetEnvironmentMode(environment_mode_);
  if (host_name_.empty())
    host_name_ = util::GetConfigString("rtc_host");
  if (websocket_host_name_.empty())
    websocket_host_name_ = util::GetConfigString("rtc_websocket_host");
  {
    // The leaves of an engine before it were answered or went with it.
    std::lock_guard<std::mutex> lock(leave_mutex_);
    leaves_unanswered_ = 0;
  }
  engine_ = CreateVelaRtcEngine(app_id_.c_str(), handler);
  if (!engine_) {
    util::SCString(tag + "initVela_failed", "1");
    return -1;
  }
  // The registry outlives the engine it was made for (its panels and requests stay with the
  // page), so a later InitLookHub does nothing: without the finder the new engine could not
  // find the effects' resources.
  GiveResourceFinder();
  return 0;
}

void VelaWrapperBase::ConfigureEngineChannel(velartc::IVideoFrameObserver* video,
                                             velartc::IAudioFrameObserver* audio) {
  if (!engine_)
    return;
  std::string token, channel, uid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    token = token_;
    channel = channel_;
    uid = uid_;
  }
  engine_->configureEngine(token.c_str(), channel.c_str(), uid.c_str(), "", 0, 1);
  VelaRegisterVideoFrameObserver(engine_, video);
  VelaRegisterAudioFrameObserver(engine_, audio);
}

int VelaWrapperBase::JoinEngine(const std::string& tag) {
  const int32_t state = join_state_;
  util::SCString(tag + "joinChannel", std::to_string(state));
  if (state == kJoinJoining || state == kJoinJoined) {
    util::SCString(tag + "joinChannel_fail", "state_wrong");
    return -1;
  }
  if (!engine_)
    return -1;
  SetJoinState(kJoinJoining);
  const int result = engine_->joinChannel("");
  // The engine refused (the uid is in the channel, the room is full): no join is under
  // way, so the next join must not be refused as one.
  if (result < 0)
    SetJoinState(kJoinIdle);
  return result;
}

int VelaWrapperBase::LeaveEngine() {
  if (!engine_) {
    SetJoinState(kJoinIdle);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(leave_mutex_);
    leaves_unanswered_++;
    SetJoinState(kJoinIdle);
  }
  const int result = engine_->leaveChannel();
  if (result != 0) {
    // Refused: no OnLeaveChannel answers it.
    std::lock_guard<std::mutex> lock(leave_mutex_);
    leaves_unanswered_--;
  }
  return result;
}

void VelaWrapperBase::JoinedByEvent() {
  std::lock_guard<std::mutex> lock(leave_mutex_);
  if (leaves_unanswered_ == 0)
    SetJoinState(kJoinJoined);
}

void VelaWrapperBase::LeftByEvent() {
  std::lock_guard<std::mutex> lock(leave_mutex_);
  if (leaves_unanswered_ > 0)
    leaves_unanswered_--;
  else
    SetJoinState(kJoinIdle);
}

void VelaWrapperBase::SetJoinState(int32_t state) {
  join_state_ = state;
  comm::SubProcessUseReport::GetInstance()->SetInClassroom(state == kJoinJoined);
  if (state == kJoinJoined)
    first_frame_tracking_ = true;
}
