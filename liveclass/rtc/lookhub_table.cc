/*
 * Turns numbered slots of the platform's function table into typed calls. The constructor fetches
 * the table from the current source and copies five runs of slots; a method then picks its slot
 * through Run (copied runs) or Single (the live table), casts it with As to the signature that
 * slot has, and calls it if it is not null. After construction no method writes to the object.
 * List reading goes through one shared path: the collection helper is fetched, the items are read
 * by index, and both helper and list are released.
 */
#include "liveclass/rtc/lookhub_table.h"

#include <atomic>
#include <cstring>

#include "lookkit_api.h"

// Stops the build when the platform's header gains or loses slots, since the slot numbers would
// then need checking. It compares size only: two slots that trade places go unnoticed.
static_assert(sizeof(lookkit_ExportedSymbols) == LookHubTable::kSlotCount * sizeof(void (*)(void)),
              "the table is one function pointer per slot");

namespace {

const void* DefaultSource() {
  return lookkit_symbols();
}

// Atomic because tables are also made on the platform's threads, once per network request. A new
// source affects only tables constructed after it is set.
std::atomic<LookHubTable::Source> g_source{&DefaultSource};

// Handles and results cross as one pointer each.
using RefOf0 = void* (*)();
using RefOf1 = void* (*)(void*);
using RefOf2 = void* (*)(void*, void*);
using TextOf1 = const char* (*)(void*);

}  // namespace

void LookHubTable::SetSource(Source source) {
  g_source.store(source ? source : &DefaultSource);
}

LookHubTable::LookHubTable() {
  // If the source answers null, the runs keep their null entries and Single answers null, so the
  // calls below do nothing or return empty results.
  table_ = static_cast<const void* const*>(g_source.load()());
  if (!table_)
    return;
  // The copy length is the array's size: 57 entries from slot 1503 cover 1503 to 1559. A slot used
  // with this run must lie in that range, or the run length must grow with it.
  std::memcpy(hub_, table_ + kHubFirst, sizeof(hub_));
  std::memcpy(collection_, table_ + kCollectionFirst, sizeof(collection_));
  std::memcpy(effect_, table_ + kEffectFirst, sizeof(effect_));
  std::memcpy(channel_, table_ + kChannelFirst, sizeof(channel_));
  std::memcpy(url_model_, table_ + kUrlModelFirst, sizeof(url_model_));
}

// Reads the source's table at each call, so that table must outlive this object. |slot| is not
// range-checked.
const void* LookHubTable::Single(int slot) const {
  return table_ ? table_[slot] : nullptr;
}

// Turns a table-wide slot number into an index in the copy: kHubFetchEffect, 1513 - 1503, is entry
// 10. |first| must belong to the same run as |run|, or another function would be called with the
// wrong signature.
const void* LookHubTable::Run(const void* const* run, int first, int slot) const {
  return run[slot - first];
}

// The handle comes by value, so the caller's copy still holds the old pointer afterwards and must
// not be released again.
void LookHubTable::Dispose(LkRef ref) const {
  auto dispose = As<void (*)(void*)>(Single(kDisposeStablePointer));
  if (ref && dispose)
    dispose(ref.pinned);
}

void LookHubTable::DisposeText(const char* text) const {
  auto dispose = As<void (*)(const char*)>(Single(kDisposeString));
  if (text && dispose)
    dispose(text);
}

std::string LookHubTable::TakeText(const char* text) const {
  std::string copy = text ? text : "";
  // The text belongs to the platform until here, so the copy has to be made first.
  DisposeText(text);
  return copy;
}

LkRef LookHubTable::NewBuilder() const {
  return Entry(kBuilderNew);
}

// The setter answers with a handle of its own, which is released at once; |builder| stays the
// caller's. A null |value| is passed on as it is, so a caller who wants a setting left out must
// not call this.
void LookHubTable::BuilderText(Slot setter, LkRef builder, const char* value) const {
  auto set = As<void* (*)(void*, const char*)>(Single(setter));
  if (set)
    Dispose(LkRef{set(builder.pinned, value)});
}

void LookHubTable::BuilderInt(Slot setter, LkRef builder, int32_t value) const {
  auto set = As<void* (*)(void*, int32_t)>(Single(setter));
  if (set)
    Dispose(LkRef{set(builder.pinned, value)});
}

void LookHubTable::BuilderRef(Slot setter, LkRef builder, LkRef value) const {
  auto set = As<RefOf2>(Single(setter));
  if (set)
    Dispose(LkRef{set(builder.pinned, value.pinned)});
}

// Does not release |builder|; the caller still owes that after taking the result.
LkRef LookHubTable::Build(LkRef builder) const {
  auto build = As<RefOf1>(Single(kBuilderBuild));
  return LkRef{build ? build(builder.pinned) : nullptr};
}

LkRef LookHubTable::Entry(Slot slot) const {
  auto entry = As<RefOf0>(Single(slot));
  return LkRef{entry ? entry() : nullptr};
}

LkRef LookHubTable::DefaultJsonConverter(LkRef platform_util) const {
  auto make = As<RefOf1>(Single(kPlatformUtilDefaultJsonConverter));
  return LkRef{make && platform_util ? make(platform_util.pinned) : nullptr};
}

LkRef LookHubTable::NewHub(LkRef config) const {
  auto make = As<RefOf1>(Run(hub_, kHubFirst, kHubNew));
  return LkRef{make ? make(config.pinned) : nullptr};
}

void LookHubTable::HubSetFunction(Slot setter, LkRef hub, void* function) const {
  auto set = As<void (*)(void*, void*)>(Run(hub_, kHubFirst, setter));
  if (set)
    set(hub.pinned, function);
}

// Each callback travels with two words, the host function and its context, which the platform
// hands back to the adapter. If the slot is null, neither success nor failure is called, so a
// caller must not count on an answer to free its contexts.
void LookHubTable::UniformFetchEffectList(LkRef hub,
                                          const char* panel,
                                          bool flag,
                                          LkResultCallback success,
                                          void* success_function,
                                          void* success_context,
                                          LkFailureCallback failure,
                                          void* failure_function,
                                          void* failure_context) const {
  using Fetch = void (*)(void*, const char*, bool, void*, void*, void*, void*, void*, void*);
  auto fetch = As<Fetch>(Run(hub_, kHubFirst, kHubUniformFetchEffectList));
  if (fetch)
    fetch(hub.pinned, panel, flag, reinterpret_cast<void*>(success), success_function,
          success_context, reinterpret_cast<void*>(failure), failure_function, failure_context);
}

// Success and failure carry a function and a context, but progress carries only a context, because
// LkProgressCallback has no function word. The order of these ten arguments is the slot's
// signature; as nearly all are void*, the compiler would not notice a swap.
void LookHubTable::FetchEffect(LkRef hub,
                               LkRef effect,
                               LkResultCallback success,
                               void* success_function,
                               void* success_context,
                               LkProgressCallback progress,
                               void* progress_context,
                               LkFailureCallback failure,
                               void* failure_function,
                               void* failure_context) const {
  using Fetch = void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
  auto fetch = As<Fetch>(Run(hub_, kHubFirst, kHubFetchEffect));
  if (fetch)
    fetch(hub.pinned, effect.pinned, reinterpret_cast<void*>(success), success_function,
          success_context, reinterpret_cast<void*>(progress), progress_context,
          reinterpret_cast<void*>(failure), failure_function, failure_context);
}

bool LookHubTable::IsEffectReady(LkRef hub, LkRef effect) const {
  auto ready = As<bool (*)(void*, void*)>(Run(hub_, kHubFirst, kHubIsEffectReady));
  return ready && hub && effect && ready(hub.pinned, effect.pinned);
}

void LookHubTable::InitializeAlgorithm(LkRef manager,
                                       LkRef config,
                                       void* first,
                                       const char* folder,
                                       void* second) const {
  auto init =
      As<void (*)(void*, void*, void*, const char*, void*)>(Single(kAlgorithmManagerInitialize));
  // Only the manager is checked; a null |config| is passed on.
  if (init && manager)
    init(manager.pinned, config.pinned, first, folder, second);
}

// |getter| must be a slot of the effect run, 378 to 484: kEffectGetUnzipPath, 469, is entry 91.
std::string LookHubTable::EffectText(Slot getter, LkRef effect) const {
  auto get = As<TextOf1>(Run(effect_, kEffectFirst, getter));
  return get && effect ? TakeText(get(effect.pinned)) : std::string();
}

LkRef LookHubTable::CollectionUtil() const {
  auto instance = As<RefOf0>(Run(collection_, kCollectionFirst, kCollectionInstance));
  return LkRef{instance ? instance() : nullptr};
}

// Takes over |list| and releases it even when nothing could be read. Each item is a new reference
// the caller must release; a null item keeps its place, so positions match the platform's list.
std::vector<LkRef> LookHubTable::ListItems(LkRef list) const {
  std::vector<LkRef> items;
  LkRef util = CollectionUtil();
  auto size =
      As<int32_t (*)(void*, void*)>(Run(collection_, kCollectionFirst, kCollectionGetListSize));
  auto item = As<void* (*)(void*, int32_t, void*)>(
      Run(collection_, kCollectionFirst, kCollectionGetListItem));
  if (util && list && size && item) {
    const int32_t count = size(util.pinned, list.pinned);
    // The item slot takes the index before the list, unlike the size slot, which has no index. A
    // count of zero or below reads nothing.
    for (int32_t i = 0; i < count; ++i)
      items.push_back(LkRef{item(util.pinned, i, list.pinned)});
  }
  Dispose(util);
  Dispose(list);
  return items;
}

// Same ownership of |list| as ListItems, but the items are copied texts, so the caller has nothing
// to release. A null text becomes an empty entry.
std::vector<std::string> LookHubTable::TextItems(LkRef list) const {
  std::vector<std::string> items;
  LkRef util = CollectionUtil();
  auto size =
      As<int32_t (*)(void*, void*)>(Run(collection_, kCollectionFirst, kCollectionGetListSize));
  auto item = As<const char* (*)(void*, int32_t, void*)>(
      Run(collection_, kCollectionFirst, kCollectionGetStringListItem));
  if (util && list && size && item) {
    const int32_t count = size(util.pinned, list.pinned);
    for (int32_t i = 0; i < count; ++i)
      items.push_back(TakeText(item(util.pinned, i, list.pinned)));
  }
  Dispose(util);
  Dispose(list);
  return items;
}

std::vector<std::string> LookHubTable::EffectIconUrls(LkRef effect) const {
  auto icon = As<RefOf1>(Run(effect_, kEffectFirst, kEffectGetIconUrl));
  auto urls = As<RefOf1>(Run(url_model_, kUrlModelFirst, kUrlModelGetUrlList));
  if (!icon || !urls || !effect)
    return {};
  LkRef model{icon(effect.pinned)};
  if (!model)
    return {};
  LkRef list{urls(model.pinned)};
  // The list is a handle of its own, so the record can be released before the list is read;
  // TextItems then releases the list, and a null one gives no URLs.
  Dispose(model);
  return TextItems(list);
}

std::vector<LkRef> LookHubTable::ChannelEffects(LkRef response) const {
  auto all = As<RefOf1>(Run(channel_, kChannelFirst, kChannelGetAllCategoryEffects));
  if (!all || !response)
    return {};
  return ListItems(LkRef{all(response.pinned)});
}

std::string LookHubTable::RequestUrl(void* request) const {
  auto get = As<TextOf1>(Run(hub_, kHubFirst, kRequestGetUrl));
  return get && request ? TakeText(get(request)) : std::string();
}

int32_t LookHubTable::RequestMethod(void* request) const {
  auto get = As<int32_t (*)(void*)>(Run(hub_, kHubFirst, kRequestGetMethod));
  return get && request ? get(request) : 0;
}

// Headers keep the platform's order, and repeated names stay as separate pairs.
std::vector<std::pair<std::string, std::string>> LookHubTable::RequestHeaders(void* request) const {
  std::vector<std::pair<std::string, std::string>> headers;
  auto get = As<RefOf1>(Run(hub_, kHubFirst, kRequestGetHeaders));
  auto key = As<TextOf1>(Run(hub_, kHubFirst, kHeaderGetKey));
  auto value = As<TextOf1>(Run(hub_, kHubFirst, kHeaderGetValue));
  // Checked before the list is fetched, so no handle is taken that could not be read.
  if (!get || !key || !value || !request)
    return headers;
  for (LkRef header : ListItems(LkRef{get(request)})) {
    if (header)
      headers.emplace_back(TakeText(key(header.pinned)), TakeText(value(header.pinned)));
    // Comes after both texts are copied, and in each round, since ListItems handed over one
    // reference per header.
    Dispose(header);
  }
  return headers;
}

// The pointers are handed out uncalled and may be null, so the user has to test them before use.
ResourceFinderSymbols LookHubTable::ResourceFinder() const {
  ResourceFinderSymbols symbols;
  symbols.resource_finder = As<velartc::ResourceFinder>(Single(kResourceFinder));
  symbols.resource_finder_releaser =
      As<velartc::ResourceFinderReleaser>(Single(kResourceFinderReleaser));
  symbols.resource_pointer_releaser = As<void (*)(char*)>(Single(kResourcePointerReleaser));
  return symbols;
}
