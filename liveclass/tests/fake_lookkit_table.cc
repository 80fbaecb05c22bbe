/*
 * Serves a LookHubTable whose slots are plain functions over in-memory Objects, so a test can
 * inspect what the client did and complete its requests by hand. Slot functions reach the one live
 * FakeTable through g_current, turn incoming handles into Objects with Get, and hand results out
 * through NewHandle or NewText, which register them until release. Fetch slots do not answer: they
 * queue a PendingCall, which the test takes and finishes with one of the Answer methods. The
 * constructor publishes the table and the destructor withdraws it, so the fake must outlive every
 * slot call the client makes.
 */
#include "liveclass/tests/fake_lookkit_table.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fakelk {
namespace {

// Not owned. Set by the constructor and cleared by the destructor of whichever instance runs last,
// so two FakeTables must not overlap.
FakeTable* g_current = nullptr;

// Dereferences without a check: slots may run only while a FakeTable exists.
FakeTable& F() {
  return *g_current;
}

// Registered with LookHubTable::SetSource; yields null when no fake is installed.
const void* Source() {
  return g_current ? g_current->table() : nullptr;
}

// ---- Slot functions ----

void Dispose(void* handle) {
  F().Release(handle);
}
void DisposeString(const char* text) {
  F().ReleaseText(text);
}

// Finds nothing, so the two releasers below have nothing to free. FinderAddress exposes the
// addresses of all three.
char* FindResource(void*, const char*, const char*) {
  return nullptr;
}
void ReleaseFinder(void*) {}
void ReleasePath(char*) {}

void* BuilderNew() {
  auto builder = std::make_shared<Object>();
  builder->kind = "builder";
  F().SetLast("builder", builder);
  return F().NewHandle(builder);
}

// The signature carries no slot index, so each slot gets its own instantiation and the slot number
// in decimal becomes the key in texts. If kSlot were 12, the value "x" would be stored under "12"
// and logged as "12=x". A null value leaves texts untouched but is still logged, as "12=(null)".
template <int kSlot>
void* BuilderText(void* builder, const char* value) {
  ObjectPtr b = F().Get(builder);
  const std::string name = std::to_string(kSlot);
  if (value)
    b->texts[name] = value;
  F().Record(name + "=" + (value ? value : "(null)"));
  // A second handle to the same builder Object, not a copy. The handle passed in stays live, so
  // each one needs its own release.
  return F().NewHandle(b);
}

void* BuilderRetry(void* builder, int32_t value) {
  ObjectPtr b = F().Get(builder);
  b->numbers["retryCount"] = value;
  F().Record("retryCount=" + std::to_string(value));
  return F().NewHandle(b);
}

// Logs the kind of the referenced Object, so passing the entry made by EntrySlot<kTest> to slot N
// logs "N=TEST". A null or unknown handle stores a null reference and logs "(null)".
template <int kSlot>
void* BuilderRef(void* builder, void* value) {
  ObjectPtr b = F().Get(builder);
  ObjectPtr v = F().Get(value);
  b->refs[std::to_string(kSlot)] = v;
  F().Record(std::to_string(kSlot) + "=" + (v ? v->kind : "(null)"));
  return F().NewHandle(b);
}

void* Build(void* builder) {
  // The copy detaches the configuration from later setter calls on the builder. It is shallow:
  // Objects held in refs are shared by both.
  auto config = std::make_shared<Object>(*F().Get(builder));
  config->kind = "config";
  F().SetLast("config", config);
  return F().NewHandle(config);
}

// Every call gives a new handle to the same named Object, so singletons and enum values keep their
// identity while each handle is still counted.
template <const char* kName>
void* EntrySlot() {
  return F().NewHandle(F().Entry(kName));
}

// Named arrays because a string literal cannot be a template argument; the templates need the
// address of an object with static storage.
constexpr char kTest[] = "TEST";
constexpr char kOnline[] = "ONLINE";
constexpr char kOrigin[] = "ORIGIN";
constexpr char kZip[] = "ZIP";
constexpr char kPlatformUtil[] = "platform_util";
constexpr char kCollectionUtil[] = "collection_util";
constexpr char kAlgorithmManager[] = "algorithm_manager";

void* DefaultConverter(void*) {
  auto converter = std::make_shared<Object>();
  converter->kind = "converter";
  return F().NewHandle(converter);
}

// Logs one line of four parts, with the pointers as decimal numbers: a valid config, first = 0x10,
// folder "/m" and a null second give "config 16 /m 0".
void AlgorithmInitialize(void*, void* config, void* first, const char* folder, void* second) {
  F().AddAlgorithmInit(std::string(F().Get(config) ? "config" : "(no config)") + " " +
                       std::to_string(reinterpret_cast<uintptr_t>(first)) + " " +
                       (folder ? folder : "(null)") + " " +
                       std::to_string(reinterpret_cast<uintptr_t>(second)));
}

void* HubNew(void* config) {
  auto hub = std::make_shared<Object>();
  hub->kind = "hub";
  // Holds the configuration Object itself, so it stays inspectable after the client releases its
  // handle.
  hub->refs["config"] = F().Get(config);
  F().SetLast("hub", hub);
  return F().NewHandle(hub);
}

// Notes whether a function was given (1) or null (0), and logs the name, with "(null)" appended
// for a null function.
template <const char* kName>
void HubSet(void* hub, void* function) {
  F().Get(hub)->numbers[kName] = function ? 1 : 0;
  F().Record(std::string(kName) + (function ? "" : "(null)"));
  // The network function's address is also kept as decimal text, so a test can convert it back to
  // a pointer and call it.
  if (std::strcmp(kName, "network") == 0)
    F().Get(hub)->texts["network"] = std::to_string(reinterpret_cast<uintptr_t>(function));
}
constexpr char kNetwork[] = "network";
constexpr char kLogger[] = "logger";
constexpr char kMonitor[] = "monitor";

// Only queues the request; no callback runs until the test calls an Answer method. The progress
// fields stay null, so AnswerProgress does not apply to a "list" call.
void UniformFetch(void*,
                  const char* panel,
                  bool,
                  void* success,
                  void* success_function,
                  void* success_context,
                  void* failure,
                  void* failure_function,
                  void* failure_context) {
  PendingCall call;
  call.what = "list";
  call.panel = panel ? panel : "";
  call.success = success;
  call.success_function = success_function;
  call.success_context = success_context;
  call.failure = failure;
  call.failure_function = failure_function;
  call.failure_context = failure_context;
  F().AddCall(call);
}

void FetchEffect(void*,
                 void* effect,
                 void* success,
                 void* success_function,
                 void* success_context,
                 void* progress,
                 void* progress_context,
                 void* failure,
                 void* failure_function,
                 void* failure_context) {
  PendingCall call;
  call.what = "fetch";
  // Resolved now rather than at answer time, so the client may release its effect handle while the
  // request is pending.
  call.effect = F().Get(effect);
  call.success = success;
  call.success_function = success_function;
  call.success_context = success_context;
  call.progress = progress;
  call.progress_context = progress_context;
  call.failure = failure;
  call.failure_function = failure_function;
  call.failure_context = failure_context;
  F().AddCall(call);
}

bool IsReady(void*, void* effect) {
  ObjectPtr e = F().Get(effect);
  return e && e->ready;
}

// A missing key or unknown handle gives null and registers nothing. A key that is present with
// empty text still gives an allocated string that must be released.
template <const char* kKey>
const char* TextOf(void* handle) {
  ObjectPtr object = F().Get(handle);
  if (!object || !object->texts.count(kKey))
    return nullptr;
  return F().NewText(object->texts[kKey]);
}
constexpr char kId[] = "id";
constexpr char kEffectId[] = "effect_id";
constexpr char kName[] = "name";
constexpr char kUnzipPath[] = "unzipPath";
constexpr char kUrl[] = "url";
constexpr char kKey[] = "key";
constexpr char kValue[] = "value";

// Each call registers a new handle, even for the same reference, so reading a field twice needs
// two releases.
template <const char* kRef>
void* RefOf(void* handle) {
  ObjectPtr object = F().Get(handle);
  if (!object || !object->refs.count(kRef))
    return nullptr;
  return F().NewHandle(object->refs[kRef]);
}
constexpr char kIcon[] = "icon";
constexpr char kUrlList[] = "url_list";
constexpr char kEffects[] = "effects";
constexpr char kHeaders[] = "headers";

int32_t MethodOf(void*) {
  return 0;
}

// Adds both containers because one slot serves lists of Objects and lists of strings; the lists
// made here fill only one of them. Two icon urls and no items give 2.
int32_t ListSize(void*, void* list) {
  ObjectPtr l = F().Get(list);
  return l ? static_cast<int32_t>(l->items.size() + l->strings.size()) : 0;
}

// Reads items only, so on a list of strings every index gives null. Out-of-range indexes register
// no handle.
void* ListItem(void*, int32_t index, void* list) {
  ObjectPtr l = F().Get(list);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->items.size())
    return nullptr;
  return F().NewHandle(l->items[index]);
}

const char* StringListItem(void*, int32_t index, void* list) {
  ObjectPtr l = F().Get(list);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->strings.size())
    return nullptr;
  return F().NewText(l->strings[index]);
}

// Drops the function's type, so a caller must cast the slot back to the exact signature before
// calling it.
template <typename Function>
const void* Address(Function function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

// Slots not assigned here stay null, because table_ is value-initialised.
FakeTable::FakeTable() {
  using T = LookHubTable;
  table_[T::kDisposeStablePointer] = Address(&Dispose);
  table_[T::kDisposeString] = Address(&DisposeString);
  table_[T::kResourceFinder] = Address(&FindResource);
  table_[T::kResourceFinderReleaser] = Address(&ReleaseFinder);
  table_[T::kResourcePointerReleaser] = Address(&ReleasePath);
  table_[T::kAlgorithmManagerInstance] = Address(&EntrySlot<kAlgorithmManager>);
  table_[T::kAlgorithmManagerInitialize] = Address(&AlgorithmInitialize);
  table_[T::kFetchModelTypeOrigin] = Address(&EntrySlot<kOrigin>);
  table_[T::kFetchModelTypeZip] = Address(&EntrySlot<kZip>);
  table_[T::kEffectGetEffectId] = Address(&TextOf<kEffectId>);
  table_[T::kEffectGetIconUrl] = Address(&RefOf<kIcon>);
  table_[T::kEffectGetId] = Address(&TextOf<kId>);
  table_[T::kEffectGetName] = Address(&TextOf<kName>);
  table_[T::kEffectGetUnzipPath] = Address(&TextOf<kUnzipPath>);
  table_[T::kChannelGetAllCategoryEffects] = Address(&RefOf<kEffects>);
  table_[T::kUrlModelGetUrlList] = Address(&RefOf<kUrlList>);
  table_[T::kBuilderNew] = Address(&BuilderNew);
  table_[T::kBuilderAccessKey] = Address(&BuilderText<T::kBuilderAccessKey>);
  table_[T::kBuilderAppID] = Address(&BuilderText<T::kBuilderAppID>);
  table_[T::kBuilderAppVersion] = Address(&BuilderText<T::kBuilderAppVersion>);
  table_[T::kBuilderBuild] = Address(&Build);
  table_[T::kBuilderChannel] = Address(&BuilderText<T::kBuilderChannel>);
  table_[T::kBuilderDeviceId] = Address(&BuilderText<T::kBuilderDeviceId>);
  table_[T::kBuilderDeviceType] = Address(&BuilderText<T::kBuilderDeviceType>);
  table_[T::kBuilderEffectDir] = Address(&BuilderText<T::kBuilderEffectDir>);
  table_[T::kBuilderHosts] = Address(&BuilderText<T::kBuilderHosts>);
  table_[T::kBuilderJsonConverter] = Address(&BuilderRef<T::kBuilderJsonConverter>);
  table_[T::kBuilderModelFileEnv] = Address(&BuilderRef<T::kBuilderModelFileEnv>);
  table_[T::kBuilderModelType] = Address(&BuilderRef<T::kBuilderModelType>);
  table_[T::kBuilderPlatform] = Address(&BuilderText<T::kBuilderPlatform>);
  table_[T::kBuilderRetryCount] = Address(&BuilderRetry);
  table_[T::kBuilderSdkVersion] = Address(&BuilderText<T::kBuilderSdkVersion>);
  table_[T::kModelFileEnvTest] = Address(&EntrySlot<kTest>);
  table_[T::kModelFileEnvOnline] = Address(&EntrySlot<kOnline>);
  table_[T::kCollectionInstance] = Address(&EntrySlot<kCollectionUtil>);
  table_[T::kCollectionGetListItem] = Address(&ListItem);
  table_[T::kCollectionGetListSize] = Address(&ListSize);
  table_[T::kCollectionGetStringListItem] = Address(&StringListItem);
  table_[T::kHubNew] = Address(&HubNew);
  table_[T::kHubFetchEffect] = Address(&FetchEffect);
  table_[T::kHubIsEffectReady] = Address(&IsReady);
  table_[T::kHubSetMonitorReport] = Address(&HubSet<kMonitor>);
  table_[T::kHubSetNetworkClient] = Address(&HubSet<kNetwork>);
  table_[T::kHubSetPlatformLogger] = Address(&HubSet<kLogger>);
  table_[T::kHubUniformFetchEffectList] = Address(&UniformFetch);
  table_[T::kRequestGetHeaders] = Address(&RefOf<kHeaders>);
  table_[T::kRequestGetMethod] = Address(&MethodOf);
  table_[T::kRequestGetUrl] = Address(&TextOf<kUrl>);
  table_[T::kHeaderGetKey] = Address(&TextOf<kKey>);
  table_[T::kHeaderGetValue] = Address(&TextOf<kValue>);
  table_[T::kPlatformUtilInstance] = Address(&EntrySlot<kPlatformUtil>);
  table_[T::kPlatformUtilDefaultJsonConverter] = Address(&DefaultConverter);
  // Set before the source is registered, since Source reads it and would otherwise report no
  // table.
  g_current = this;
  LookHubTable::SetSource(&Source);
}

FakeTable::~FakeTable() {
  // Withdraws the source before the storage behind it goes away.
  LookHubTable::SetSource(nullptr);
  g_current = nullptr;
  // Frees whatever the client did not release, so leak checks with LiveHandles and LiveTexts must
  // come before destruction.
  for (auto& handle : handles_)
    delete static_cast<int*>(handle.first);
  for (auto& text : texts_)
    std::free(const_cast<char*>(text.first));
}

FakeTable* FakeTable::Current() {
  return g_current;
}

// Every slot other than the two named cases gets the path releaser's address.
void* FakeTable::FinderAddress(int slot) {
  switch (slot) {
    case LookHubTable::kResourceFinder:
      return reinterpret_cast<void*>(&FindResource);
    case LookHubTable::kResourceFinderReleaser:
      return reinterpret_cast<void*>(&ReleaseFinder);
    default:
      return reinterpret_cast<void*>(&ReleasePath);
  }
}

// The slot must lie in 0 to kSlotCount - 1. It stays null for the rest of this fake's life.
void FakeTable::Unbind(int slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  table_[slot] = nullptr;
}

// Builds the shape the getter slots walk: effect, then "icon", then "url_list", whose strings are
// the icons in order. The keys must match the constants given to TextOf and RefOf. No handle
// exists until one is asked for.
ObjectPtr FakeTable::MakeEffect(const std::string& id,
                                const std::string& effect_id,
                                const std::string& name,
                                const std::vector<std::string>& icons) {
  auto effect = std::make_shared<Object>();
  effect->kind = "effect";
  effect->texts = {{"id", id}, {"effect_id", effect_id}, {"name", name}};
  auto icon = std::make_shared<Object>();
  icon->kind = "url_model";
  auto urls = std::make_shared<Object>();
  urls->kind = "list";
  urls->strings = icons;
  icon->refs["url_list"] = urls;
  effect->refs["icon"] = icon;
  return effect;
}

ObjectPtr FakeTable::MakeUnpackedEffect(const std::string& id,
                                        const std::string& effect_id,
                                        const std::string& name,
                                        const std::string& folder) {
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // effect is returned. Nothing here deletes the folder again.
  std::ofstream(folder + "/content.json") << "{}";
  ObjectPtr effect = MakeEffect(id, effect_id, name);
  effect->ready = true;
  effect->texts["unzipPath"] = folder;
  return effect;
}

ObjectPtr FakeTable::MakeRequest(const std::string& url,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
  auto request = std::make_shared<Object>();
  request->kind = "request";
  request->texts["url"] = url;
  auto list = std::make_shared<Object>();
  list->kind = "list";
  // A list rather than a map, so header order and repeated names are kept.
  for (const auto& header : headers) {
    auto item = std::make_shared<Object>();
    item->kind = "header";
    item->texts = {{"key", header.first}, {"value", header.second}};
    list->items.push_back(item);
  }
  request->refs["headers"] = list;
  return request;
}

void* FakeTable::Handle(const ObjectPtr& object) {
  return NewHandle(object);
}

// Runs the client's callback on the calling thread. mutex_ must not be held here: the callback may
// call slots that lock it, and it is not recursive. The response handle counts as live until the
// client releases it.
void FakeTable::AnswerList(const PendingCall& call, const std::vector<ObjectPtr>& effects) {
  auto response = std::make_shared<Object>();
  response->kind = "channel";
  auto list = std::make_shared<Object>();
  list->kind = "list";
  list->items = effects;
  response->refs["effects"] = list;
  reinterpret_cast<LkResultCallback>(call.success)(NewHandle(response), call.success_function,
                                                   call.success_context);
}

// Passes the very Object the request named, so changes the test made since then, such as setting
// ready, are visible. If the effect handle was unknown at request time, the client receives null.
void FakeTable::AnswerFetch(const PendingCall& call) {
  reinterpret_cast<LkResultCallback>(call.success)(NewHandle(call.effect), call.success_function,
                                                   call.success_context);
}

void FakeTable::AnswerProgress(const PendingCall& call, double progress) {
  reinterpret_cast<LkProgressCallback>(call.progress)(progress, call.progress_context);
}

// The first callback argument is always null here; the error handle is counted like any other and
// needs a release.
void FakeTable::AnswerFailure(const PendingCall& call) {
  auto error = std::make_shared<Object>();
  error->kind = "error";
  reinterpret_cast<LkFailureCallback>(call.failure)(nullptr, NewHandle(error),
                                                    call.failure_function, call.failure_context);
}

// Empties the queue as it reads, so each request is returned once and a second call gives only
// newer ones.
std::vector<PendingCall> FakeTable::TakeCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PendingCall> calls;
  calls.swap(calls_);
  return calls;
}

// Null until something was built. Returns the live Object, not a snapshot.
ObjectPtr FakeTable::LastConfig() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = last_.find("config");
  return it == last_.end() ? nullptr : it->second;
}

ObjectPtr FakeTable::LastHub() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = last_.find("hub");
  return it == last_.end() ? nullptr : it->second;
}

std::vector<std::string> FakeTable::AlgorithmInits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return algorithm_inits_;
}

// Also contains the entries HubSet records, in call order with the builder's.
std::vector<std::string> FakeTable::BuilderCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return builder_calls_;
}

// Includes handles the test obtained through Handle and those passed to callbacks by the Answer
// methods, not just slot results.
size_t FakeTable::LiveHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.size();
}

size_t FakeTable::LiveTexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.size();
}

// One counter for handles and texts together.
int FakeTable::DoubleReleases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return double_releases_;
}

void* FakeTable::NewHandle(const ObjectPtr& object) {
  if (!object)
    return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // The int only provides a unique address; its value is not read. Many handles may map to one
  // Object, each released separately.
  void* handle = new int(0);
  handles_[handle] = object;
  return handle;
}

// Returns shared ownership, so the Object stays valid even if another thread releases the handle
// meanwhile.
ObjectPtr FakeTable::Get(void* handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

const char* FakeTable::NewText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The extra zeroed byte is the terminator: "abc" takes 4 bytes, 3 of them copied.
  char* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
  std::memcpy(copy, text.data(), text.size());
  texts_[copy] = true;
  return copy;
}

// The lookup comes before the delete, so an unregistered pointer is counted and never freed. Null
// is never registered, so releasing it counts too.
void FakeTable::Release(void* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    ++double_releases_;
    return;
  }
  handles_.erase(it);
  delete static_cast<int*>(handle);
}

// Same rule as Release, but paired with calloc, hence free.
void FakeTable::ReleaseText(const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = texts_.find(text);
  if (it == texts_.end()) {
    ++double_releases_;
    return;
  }
  texts_.erase(it);
  std::free(const_cast<char*>(text));
}

void FakeTable::Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  builder_calls_.push_back(call);
}

void FakeTable::AddCall(const PendingCall& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(call);
}

void FakeTable::SetLast(const std::string& which, const ObjectPtr& object) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_[which] = object;
}

void FakeTable::AddAlgorithmInit(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  algorithm_inits_.push_back(text);
}

ObjectPtr FakeTable::Entry(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A reference into the map: the first request for a name inserts a null entry, which is then
  // filled in place. Later requests return the same Object.
  ObjectPtr& entry = entries_[name];
  if (!entry) {
    entry = std::make_shared<Object>();
    entry->kind = name;
  }
  return entry;
}

}  // namespace fakelk
