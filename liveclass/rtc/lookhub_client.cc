/*
 * Builds the platform's configuration and hub through a table of platform functions, then forwards
 * requests to that hub. The constructor leaves hub_ empty when it cannot create one, so hub() has
 * to be tested before the other methods are used. A result or failure callback travels as a fixed
 * adapter plus the caller's own function and context; the adapter wraps the raw pointers in LkRef,
 * calls the function and disposes the references afterwards.
 */
#include "liveclass/rtc/lookhub_client.h"

#include "liveclass/rtc/lookhub_network.h"

namespace {

// Only null takes the fallback; an empty text is passed on as it is.
const char* Or(const char* text, const char* fallback) {
  return text ? text : fallback;
}

}  // namespace

LookHubClient::LookHubClient(const LookHubSettings& s) {
  using T = LookHubTable;
  // The references obtained along the way are disposed here once they have been handed on; config_
  // and hub_ stay until the destructor.
  LkRef builder = table_.NewBuilder();
  table_.BuilderText(T::kBuilderAccessKey, builder, s.accessKey);
  table_.BuilderText(T::kBuilderChannel, builder, s.channel);
  table_.BuilderText(T::kBuilderSdkVersion, builder, s.sdkVersion);
  table_.BuilderText(T::kBuilderAppVersion, builder, Or(s.appVersion, "1.0.0"));
  table_.BuilderText(T::kBuilderPlatform, builder, Or(s.platform, "android"));
  table_.BuilderText(T::kBuilderDeviceType, builder, Or(s.deviceType, "MI 8"));
  table_.BuilderText(T::kBuilderDeviceId, builder, Or(s.deviceId, "0"));
  table_.BuilderText(T::kBuilderEffectDir, builder, s.effectDir);
  table_.BuilderText(T::kBuilderHosts, builder, s.hosts);
  table_.BuilderText(T::kBuilderAppID, builder, Or(s.appID, "0"));
  // With zero or less the builder is not told a count at all.
  if (s.retryCount > 0)
    table_.BuilderInt(T::kBuilderRetryCount, builder, s.retryCount);

  LkRef util = table_.Entry(T::kPlatformUtilInstance);
  LkRef converter = table_.DefaultJsonConverter(util);
  table_.BuilderRef(T::kBuilderJsonConverter, builder, converter);
  table_.Dispose(util);

  // Only 1 selects the test environment, so 2 gives the online one. The model type below works the
  // other way round: only 0 selects zip, and 2 gives origin.
  LkRef env = table_.Entry(s.modelFileEnv == 1 ? T::kModelFileEnvTest : T::kModelFileEnvOnline);
  table_.BuilderRef(T::kBuilderModelFileEnv, builder, env);
  table_.Dispose(env);
  LkRef type = table_.Entry(s.modelType != 0 ? T::kFetchModelTypeOrigin : T::kFetchModelTypeZip);
  table_.BuilderRef(T::kBuilderModelType, builder, type);
  table_.Dispose(type);

  config_ = table_.Build(builder);
  // Noted before the Dispose, so the test below does not depend on a reference that has been
  // released.
  const bool has_converter = static_cast<bool>(converter);
  table_.Dispose(converter);
  table_.Dispose(builder);
  // Without a JSON converter the platform refuses the configuration (and ends the process):
  // no platform object then.
  if (has_converter && config_)
    hub_ = table_.NewHub(config_);
  if (!hub_)
    return;
  // The monitor function is optional, while the network function is installed on each hub that
  // gets this far.
  if (s.monitorReport)
    table_.HubSetFunction(T::kHubSetMonitorReport, hub_, reinterpret_cast<void*>(s.monitorReport));
  table_.HubSetFunction(T::kHubSetNetworkClient, hub_, reinterpret_cast<void*>(&fetchFromNetwork));
}

LookHubClient::~LookHubClient() {
  // The hub goes before the configuration it was made from.
  table_.Dispose(hub_);
  table_.Dispose(config_);
}

void LookHubClient::FetchEffect(LkRef effect,
                                ResultFunction success,
                                void* success_context,
                                ProgressFunction progress,
                                void* progress_context,
                                FailureFunction failure,
                                void* failure_context) {
  // |progress| is handed over without an adapter: it receives a plain number, so there is no
  // reference to release after it.
  table_.FetchEffect(hub_, effect, &SuccessAdapter, reinterpret_cast<void*>(success),
                     success_context, progress, progress_context, &FailureAdapter,
                     reinterpret_cast<void*>(failure), failure_context);
}

void LookHubClient::UniformFetchEffectList(const char* panel,
                                           bool flag,
                                           ResultFunction success,
                                           void* success_context,
                                           FailureFunction failure,
                                           void* failure_context) {
  table_.UniformFetchEffectList(hub_, panel, flag, &ListSuccessAdapter,
                                reinterpret_cast<void*>(success), success_context, &FailureAdapter,
                                reinterpret_cast<void*>(failure), failure_context);
}

// Needs the config_ built by the constructor; the manager reference is held only for the length of
// the call.
void LookHubClient::InitAlgorithmResources(void* first, const char* folder, void* second) {
  LkRef manager = table_.Entry(LookHubTable::kAlgorithmManagerInstance);
  table_.InitializeAlgorithm(manager, config_, first, folder, second);
  table_.Dispose(manager);
}

void LookHubClient::SetPlatformLogger(LkLogFunction log) {
  table_.HubSetFunction(LookHubTable::kHubSetPlatformLogger, hub_, reinterpret_cast<void*>(log));
}

bool LookHubClient::IsEffectReady(LkRef effect) {
  return table_.IsEffectReady(hub_, effect);
}

void LookHubClient::SuccessAdapter(void* result, void* function, void* context) {
  auto answer = reinterpret_cast<ResultFunction>(function);
  // A download without a result reaches the function as a null pointer. The list path skips this
  // test, so there the function gets a pointer to a reference that wraps null.
  if (!result) {
    answer(nullptr, context);
    return;
  }
  ListSuccessAdapter(result, function, context);
}

void LookHubClient::ListSuccessAdapter(void* result, void* function, void* context) {
  // The reference lives in this stack frame and is disposed right after the call, so the function
  // must take what it needs before it returns and must not keep the pointer.
  LkRef reference{result};
  reinterpret_cast<ResultFunction>(function)(&reference, context);
  LookHubTable().Dispose(reference);
}

void LookHubClient::FailureAdapter(void* result, void* error, void* function, void* context) {
  LkRef reference{result};
  // The result goes by pointer, null when there is none, and the error by value. Both are disposed
  // below, so neither may be kept.
  reinterpret_cast<FailureFunction>(function)(result ? &reference : nullptr, LkRef{error}, context);
  // A static adapter has no client at hand, so it makes a table of its own for the release.
  LookHubTable table;
  table.Dispose(reference);
  table.Dispose(LkRef{error});
}
