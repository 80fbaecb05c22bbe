// The network engine of client::ClientContext, made for the first custom-scheme request.
#include "ceflib/common/browser/net/client_context.h"
#include "ceflib/common/config.h"
#include "ceflib/common/util/files.h"
#include "ceflib/common/util/identity.h"
#include "ceflib/common/util/text_time.h"

namespace client {
namespace {

void MakeFolder(std::string path) {
  if (!util::PathExists(util::AnsiToWide(path)))
    util::CreateDirectories(path);
}

}  // namespace

// A non-null engine_ is the only sign that the set-up was done. The settings below are therefore
// read once, and later changes to them are not passed on by this method.
Cronet_EnginePtr ClientContext::GetEngine() {
  if (engine_)
    return engine_;
  engine_ = Cronet_Engine_Create();
  Cronet_EngineParamsPtr params = Cronet_EngineParams_Create();
  Cronet_EngineParams_user_agent_set(params, util::GetUserAgent().c_str());
  Cronet_EngineParams_enable_quic_set(params, true);
  Cronet_SkeinParamsPtr skein = Cronet_SkeinParams_Create();
  Cronet_SkeinParams_app_id_set(skein, std::to_string(util::GetDeviceAppId()).c_str());
  Cronet_SkeinParams_app_name_set(skein, util::GetDeviceAppName().c_str());
  // Before a registration has supplied an id this is the text "0"; an id stored later by
  // OnRequestCompletion does not reach an engine already made.
  Cronet_SkeinParams_device_id_set(skein, std::to_string(GetDeviceId()).c_str());
  Cronet_EngineParams_skein_params_set(params, skein);
  Cronet_EngineParams_http_cache_mode_set(params, Cronet_EngineParams_HTTP_CACHE_MODE_DISK);
  const std::string storage = util::GetCacheDirA() + "/" + "skein_cache";
  // Cronet expects the storage directory to exist when it starts with a disk cache, so the folder
  // is made first.
  MakeFolder(storage);
  Cronet_EngineParams_storage_path_set(params, storage.c_str());
  Cronet_SkeinParams_is_main_process_set(skein, "1");
  // The hosts of the library's own configuration service are deployment values.
  Cronet_SkeinParams_tnc_host_first_set(skein, util::GetConfigString("tnc_host_first").c_str());
  Cronet_SkeinParams_tnc_host_second_set(skein, util::GetConfigString("tnc_host_second").c_str());
  Cronet_SkeinParams_tnc_host_third_set(skein, util::GetConfigString("tnc_host_third").c_str());
  Cronet_SkeinParams_device_platform_set(skein, "win");
  // Attached a second time because the main-process flag, the hosts and the platform were set
  // after the first call; this way the engine parameters carry them even if the setter takes a
  // copy.
  Cronet_EngineParams_skein_params_set(params, skein);
  MakeFolder(util::GetCacheDirA() + "/skein");
  Cronet_EngineParams_enable_verbose_log_set(params, true);
  Cronet_EngineParams_http_cache_mode_set(params, Cronet_EngineParams_HTTP_CACHE_MODE_DISK);
  Cronet_Engine_StartWithParams(engine_, params);
  Cronet_EngineParams_Destroy(params);
  Cronet_SkeinParams_Destroy(skein);
  Cronet_EnginePtr engine = engine_;
  // Captures the engine pointer by value, so the function does not need this. The order is fixed:
  // Cronet wants an engine shut down before it is destroyed.
  release_engine_ = [engine] {
    Cronet_Engine_Shutdown(engine);
    Cronet_Engine_Destroy(engine);
  };
  return engine_;
}

}  // namespace client
