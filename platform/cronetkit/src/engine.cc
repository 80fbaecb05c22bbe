// The engine's C interface: parameters are copied at the start; only the user agent acts on
// requests. QUIC, the HTTP cache, the storage path, the verbose log and the Skein identity are
// kept and named in the start log (written once to standard error), nothing more.
#include "engine.h"

#include <cstdio>

namespace {

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

std::string StartLog(const Cronet_EngineParams& p) {
  const Cronet_SkeinParams& s = p.skein;
  return "cronetkit engine started: user_agent=\"" + p.user_agent +
         "\" quic=" + OnOff(p.enable_quic) +
         " (kept, not used) http_cache_mode=" + std::to_string(p.http_cache_mode) +
         " (kept, not used) storage_path=\"" + p.storage_path +
         "\" verbose_log=" + OnOff(p.enable_verbose_log) + " skein: app_id=\"" + s.app_id +
         "\" app_name=\"" + s.app_name + "\" device_id=\"" + s.device_id + "\" is_main_process=\"" +
         s.is_main_process + "\" tnc_hosts=\"" + s.tnc_host_first + "," + s.tnc_host_second + "," +
         s.tnc_host_third + "\" device_platform=\"" + s.device_platform + "\" (kept, not used)";
}

}  // namespace

extern "C" {

Cronet_EnginePtr Cronet_Engine_Create(void) {
  return new Cronet_Engine();
}

Cronet_RESULT Cronet_Engine_StartWithParams(Cronet_EnginePtr self, Cronet_EngineParamsPtr params) {
  if (!self || !params)
    return Cronet_RESULT_NULL_POINTER;
  std::lock_guard<std::mutex> lock(self->mutex);
  if (self->started)
    return Cronet_RESULT_ILLEGAL_STATE;
  self->params = *params;
  self->network = std::make_unique<cronetkit::NetworkThread>();
  self->start_log = StartLog(self->params);
  self->started = true;
  fprintf(stderr, "%s\n", self->start_log.c_str());
  return Cronet_RESULT_SUCCESS;
}

Cronet_RESULT Cronet_Engine_Shutdown(Cronet_EnginePtr self) {
  if (!self)
    return Cronet_RESULT_NULL_POINTER;
  std::unique_ptr<cronetkit::NetworkThread> network;
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!self->started)
      return Cronet_RESULT_ILLEGAL_STATE;
    if (self->active > 0)
      return Cronet_RESULT_ILLEGAL_STATE;
    self->started = false;
    network = std::move(self->network);
  }
  network.reset();  // joins outside the lock: queued commands may take it
  return Cronet_RESULT_SUCCESS;
}

void Cronet_Engine_Destroy(Cronet_EnginePtr self) {
  if (!self)
    return;
  std::unique_ptr<cronetkit::NetworkThread> network;
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    network = std::move(self->network);
  }
  network.reset();
  delete self;
}

Cronet_String Cronet_Engine_GetStartLog(Cronet_EnginePtr self) {
  if (!self)
    return "";
  std::lock_guard<std::mutex> lock(self->mutex);
  return self->start_log.c_str();
}

}  // extern "C"
