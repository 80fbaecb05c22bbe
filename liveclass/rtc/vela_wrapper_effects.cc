// The effect, hand-detection and sticker operations of the base: each goes to the engine's
// effect interface unchanged and answers its result; -1 (or nothing) without an engine or
// without an effect interface.
#include "liveclass/rtc/vela_wrapper_base.h"

#include "ceflib/common/util/events.h"
#include "liveclass/rtc/effect_client_home.h"
#include "liveclass/rtc/effect_panel_registry.h"

namespace {

// |call| on the engine's effect interface; -1 without one.
template <typename Call>
int WithEffect(velartc::IVelaRtcEngine* engine, Call call) {
  // The interface is asked for on every call and not kept, so replacing engine_ needs no refresh
  // here. A null engine and a null interface both end in -1 without running the call.
  velartc::IVelaEffect* effect = engine ? engine->getVelaEffect() : nullptr;
  // The call must give something that converts to int. The void operations below return the
  // engine's result from their lambdas too, and it is dropped there.
  return effect ? call(effect) : -1;
}

}  // namespace

int VelaWrapperBase::effectEngineCall(int first, int second) {
  return WithEffect(engine_, [=](auto* e) { return e->effectEngineCall(first, second); });
}

// Without an effect interface neither output is written. InitLookHub relies on this: it sets both
// to null first and reads a null as no handles.
void VelaWrapperBase::getEffectHandles(void** first, void** second) {
  WithEffect(engine_, [=](auto* e) { return e->getEffectHandles(first, second); });
}

void VelaWrapperBase::enableEffect(bool enabled) {
  WithEffect(engine_, [=](auto* e) { return e->enableEffect(enabled); });
}

void VelaWrapperBase::setInitModulePath(const char* path) {
  WithEffect(engine_, [=](auto* e) { return e->setInitModulePath(path); });
}

// Reached through GiveResourceFinder with the finder and its releaser from the platform's table,
// and handed over as a pair. A subclass can override it, and that call then goes to the subclass.
void VelaWrapperBase::setResourceFinder(velartc::ResourceFinder finder,
                                        velartc::ResourceFinderReleaser releaser) {
  WithEffect(engine_, [=](auto* e) { return e->setResourceFinder(finder, releaser); });
}

// The lambda copies the pointers, not the strings behind them. That is enough at this level, as
// WithEffect runs it before returning; the same holds for the other operations that take paths.
void VelaWrapperBase::setEffectNodes(const char** paths, int count) {
  WithEffect(engine_, [=](auto* e) { return e->setEffectNodes(paths, count); });
}

void VelaWrapperBase::addEffectNodes(const char** paths, int count) {
  WithEffect(engine_, [=](auto* e) { return e->addEffectNodes(paths, count); });
}

void VelaWrapperBase::removeEffectNodes(const char** paths, int count) {
  WithEffect(engine_, [=](auto* e) { return e->removeEffectNodes(paths, count); });
}

void VelaWrapperBase::updateNode(const char* path, const char* key, float value) {
  WithEffect(engine_, [=](auto* e) { return e->updateNode(path, key, value); });
}

// Both arguments are ignored and the lambda's 0 is thrown away: the answer is -1.0f with or
// without an engine.
float VelaWrapperBase::getNodeValue(const char*, const char*) {
  // The engine's effect interface is asked for, but it has no reader of a node's value.
  WithEffect(engine_, [](auto*) { return 0; });
  return -1.0f;
}

void VelaWrapperBase::setColorFilter(const char* resource_path) {
  WithEffect(engine_, [=](auto* e) { return e->setColorFilter(resource_path); });
}

void VelaWrapperBase::setColorFilterIntensity(float intensity) {
  WithEffect(engine_, [=](auto* e) { return e->setColorFilterIntensity(intensity); });
}

int VelaWrapperBase::setCustomBackground(const char* first, const char* second) {
  return WithEffect(engine_, [=](auto* e) { return e->setCustomBackground(first, second); });
}

int VelaWrapperBase::startHandDetect(int algorithm, int interval_ms) {
  return WithEffect(engine_, [=](auto* e) { return e->startHandDetect(algorithm, interval_ms); });
}

int VelaWrapperBase::stopHandDetect() {
  return WithEffect(engine_, [](auto* e) { return e->stopHandDetect(); });
}

// Turns a panel name and an effect id into the effect's unzipped folder, which is what the engine
// takes. The third argument is unused. A result of -1 can mean no registry, no panel, no effect or
// no effect interface; only the two failed lookups are logged.
int VelaWrapperBase::infoStickerAdd(const char* panel, const char* effect_id, int) {
  // Held to the end of the method, so the registry, panel and warp cannot be retired by
  // removeEffectDelegates while they are in use.
  std::lock_guard<std::recursive_mutex> lock(EffectClientLock());
  if (!effect_registry_)
    return -1;
  // A null name is looked up as an empty one, since a std::string must not be built from a null
  // pointer.
  EffectPanel* found = effect_registry_->GetPanel(panel ? panel : "");
  // Panels are made by uniformFetchEffectList, so a sticker asked for before its panel's first
  // list request ends here.
  if (!found) {
    util::SCString("VelaWrapperBase::infoStickerAdd", "GetPannel failed");
    return -1;
  }
  EffectWarp* warp = found->FindWarpByEffectId(effect_id ? effect_id : "");
  // The panel exists but does not know the effect, for instance because its first list has not
  // been answered yet.
  if (!warp) {
    util::SCString("VelaWrapperBase::infoStickerAdd", "GetEffectByID failed");
    return -1;
  }
  // The local string keeps the characters behind c_str() alive during the engine call, which runs
  // inside WithEffect; capturing by reference is enough for the same reason.
  const std::string folder = warp->GetUnzipPath();
  return WithEffect(engine_,
                    [&](auto* e) { return static_cast<int>(e->infoStickerAdd(folder.c_str())); });
}

int VelaWrapperBase::infoStickerRemove(VelaStickerHandle sticker) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerRemove(sticker); });
}

// The callback id is dropped: the edges come back through the pointers and no callback is made
// here. On -1 for a missing interface the four floats keep their old values, so check the result
// before reading them.
int VelaWrapperBase::infoStickerGetBoundingBox(VelaStickerHandle sticker,
                                               float* left,
                                               float* top,
                                               float* right,
                                               float* bottom,
                                               int /*callback_id*/) {
  return WithEffect(engine_, [=](auto* e) {
    return e->infoStickerGetBoundingBox(sticker, left, top, right, bottom);
  });
}

int VelaWrapperBase::infoStickerSetScale(VelaStickerHandle sticker, float x_scale, float y_scale) {
  return WithEffect(engine_,
                    [=](auto* e) { return e->infoStickerSetScale(sticker, x_scale, y_scale); });
}

// As with the bounding box, the result decides whether the two scales may be read.
int VelaWrapperBase::infoStickerGetScale(VelaStickerHandle sticker,
                                         float* x_scale,
                                         float* y_scale,
                                         int /*callback_id*/) {
  return WithEffect(engine_,
                    [=](auto* e) { return e->infoStickerGetScale(sticker, x_scale, y_scale); });
}

int VelaWrapperBase::infoStickerSetPosition(VelaStickerHandle sticker, float x, float y) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerSetPosition(sticker, x, y); });
}

int VelaWrapperBase::infoStickerGetPosition(VelaStickerHandle sticker,
                                            float* x,
                                            float* y,
                                            int /*callback_id*/) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerGetPosition(sticker, x, y); });
}

int VelaWrapperBase::infoStickerSetZOrder(VelaStickerHandle sticker, uint32_t z_order) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerSetZOrder(sticker, z_order); });
}

// The order is read as a signed number, while infoStickerSetZOrder takes an unsigned one.
int VelaWrapperBase::infoStickerGetZOrder(VelaStickerHandle sticker,
                                          int32_t* z_order,
                                          int /*callback_id*/) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerGetZOrder(sticker, z_order); });
}

int VelaWrapperBase::infoStickerSetRotation(VelaStickerHandle sticker, float angle) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerSetRotation(sticker, angle); });
}

// The angle is passed in the engine's own unit, with no conversion here or in the setter.
int VelaWrapperBase::infoStickerGetRotation(VelaStickerHandle sticker,
                                            float* angle,
                                            int /*callback_id*/) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerGetRotation(sticker, angle); });
}

int VelaWrapperBase::infoStickerSetVisible(VelaStickerHandle sticker, bool visible) {
  return WithEffect(engine_, [=](auto* e) { return e->infoStickerSetVisible(sticker, visible); });
}
