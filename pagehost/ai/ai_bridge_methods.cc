// The AI object's 28 page methods: the listener calls, gestures, beauty and white filter,
// the colour filter and custom background, and the info stickers.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "base/os/program_dir.h"
#include "ceflib/common/config_cloud.h"
#include "ceflib/common/util/events.h"
#include "pagehost/ai/ai_bridge.h"
#include "pagehost/ai/ai_callback.h"

namespace {

using Call = BridgeCall;

// The program folder followed by |folder| ("/hand_model/", "/Glowan", ...).
std::string ProgramFolder(const char* folder) {
  // No separator is added, so the folder brings its own leading slash: with the program in
  // /opt/app, "/Glowan" gives "/opt/app/Glowan".
  return plat::ProgramDir() + folder;
}

// At least |count| arguments, each a value (not null or undefined); else logs
// "AIBridge::<method> fail".
bool Arguments(const Call& call, size_t count, const char* method) {
  // The size is tested first, and the loop stops at the first failure, so no index past the list
  // is read. Types are not checked and extra arguments are ignored.
  bool ok = call.arguments.size() >= count;
  for (size_t i = 0; ok && i < count; ++i) {
    const CefRefPtr<CefV8Value>& value = call.arguments[i];
    ok = value && !value->IsNull() && !value->IsUndefined();
  }
  if (!ok)
    util::SCString(std::string("AIBridge::") + method + " fail", "");
  return ok;
}

// Checks neither the index nor the value; callers run Arguments first with a count that covers
// |i|.
int IntArg(const Call& call, size_t i) {
  return call.arguments[i]->GetIntValue();
}

// Arguments |first| and on, as many as |out| holds, as floats; false (with "<method> fail")
// when one is a number that is not finite.
bool FloatArgs(const Call& call,
               size_t first,
               std::initializer_list<float*> out,
               const char* method) {
  // With |first| 1 and two outputs this reads arguments 1 and 2, which the caller must already
  // have checked with Arguments. Outputs before a failing one are already written, so callers must
  // not use them after false.
  for (float* value : out) {
    if (!BaseBridge::FloatOf(call.arguments[first++], value)) {
      util::SCString(std::string("AIBridge::") + method + " fail", "");
      return false;
    }
  }
  return true;
}

// The caller must have checked that the argument exists. The text comes back as UTF-8.
std::string TextArg(const Call& call, size_t i) {
  return call.arguments[i]->GetStringValue().ToString();
}

CefRefPtr<CefV8Value> Num(double value) {
  return CefV8Value::CreateDouble(value);
}

}  // namespace

// The handlers behind the table in Methods(), in a friend struct so that they reach the bridge's
// private state. Execute runs them on the renderer thread. A call with unusable arguments ends
// quietly for the page, except in SetIntensity, which returns false.
struct AIBridgeMethods {
  static void EnableGesture(AIBridge& self, const Call&) {
    util::SCString("AIBridge::enableGesture", "");
    // Set before hand detection starts, so that its first result already finds this bridge. It is
    // set again on every call, also when the configuration has gestures off.
    AICallback::GetInstance()->SetAIBridge(&self);
    // Made whether or not gestures are configured, since beauty and the white filter work through
    // the same wrapper. An existing one is kept even if the mode has changed since; only after the
    // disable notice has deleted it is the mode asked again.
    if (!self.wrapper_)
      self.ReplaceWrapper(
          std::unique_ptr<AIWrapperBase>(AIWrapperBase::instance(AIBridge::SeparateMode())));
    std::lock_guard<std::mutex> lock(self.hand_mutex_);
    // The flag makes a repeated "enableGesture" skip the init. A crash of the separate process
    // clears it, so the next call sends the init again through the wrapper that was kept.
    if (ConfigCloud::GetInstance()->GetEnableGesture() && !self.hand_detect_) {
      const std::string folder = ProgramFolder("/hand_model/");
      if (self.wrapper_)
        self.wrapper_->orrery_hand_init(folder.c_str());
      self.hand_detect_ = true;
    }
  }

  static void DisableGesture(AIBridge& self, const Call&) {
    util::SCString("AIBridge::disableGesture", "");
    // Detached first, so AICallback lets go of the bridge before detection is torn down. The
    // wrapper itself stays, because beauty and the white filter still need it.
    AICallback::GetInstance()->clear(&self);
    std::lock_guard<std::mutex> lock(self.hand_mutex_);
    if (ConfigCloud::GetInstance()->GetEnableGesture() && self.hand_detect_ && self.wrapper_) {
      self.wrapper_->orrery_hand_destroy();
      self.hand_detect_ = false;
    }
  }

  // "setBeauty" and "setWhiterFilter": a type text and an intensity while the effect is on.
  static void SetIntensity(AIBridge& self, const Call& call, bool beauty) {
    const char* name = beauty ? "setBeauty" : "setWhiterFilter";
    const bool on = beauty ? self.beauty_ : self.white_filter_;
    float intensity = 0;
    // The count is tested before any argument is touched, and FloatOf comes last, so |intensity|
    // is filled once all the other tests have passed. On success retval is left as it was.
    if (call.arguments.size() < 2 || !call.arguments[0]->IsString() ||
        !(call.arguments[1]->IsInt() || call.arguments[1]->IsUInt() ||
          call.arguments[1]->IsDouble()) ||
        !on || !BaseBridge::FloatOf(call.arguments[1], &intensity)) {
      util::SCString(std::string("AIBridge::") + name + " fail", "");
      call.retval = CefV8Value::CreateBool(false);
      return;
    }
    const std::string type = TextArg(call, 0);
    // Room enough for any finite float: the largest has 39 digits before the point, which with a
    // sign, the point and six decimals makes 47 characters and the terminator.
    char number[64];
    std::snprintf(number, sizeof(number), "%f", intensity);
    util::SCString(std::string("AIBridge::") + name + ":type", type + ",intensity:" + number);
    // Each switch knows only its own types: setBeauty("BEAUTY_SMOOTH", 0.5) sends code 2 with 0.5,
    // while "GLOBAL_FILTER_V2" gives 12 in "setWhiterFilter" but 0 in "setBeauty". An unknown type
    // is still sent, as 0.
    int code = 0;
    if (beauty)
      code = type == "BEAUTY_WHITEN" ? 1 : type == "BEAUTY_SMOOTH" ? 2 : 0;
    else
      code = type == "GLOBAL_FILTER_V2" ? 12 : 0;
    if (self.wrapper_)
      self.wrapper_->orrery_effect_setIntensity(code, intensity);
  }

  static void SetColorFilter(AIBridge& self, const Call& call) {
    if (call.arguments.empty() || !call.arguments[0])
      return;
    // An empty text is dropped here, so it cannot be used to take a filter off.
    const std::string text = TextArg(call, 0);
    if (!text.empty() && self.delegate_)
      self.delegate_->SetColorFilter(text);
  }

  static void SetColorFilterIntensity(AIBridge& self, const Call& call) {
    if (call.arguments.empty() || !call.arguments[0])
      return;
    const double value = call.arguments[0]->GetDoubleValue();
    // Accepts 0 to 1 with a little slack for rounding: 1.0005 passes and goes on unchanged, 1.01
    // is dropped rather than clamped. NaN fails both comparisons and is dropped too.
    if (value > -0.001 && value < 1.001 && self.delegate_)
      self.delegate_->SetColorFilterIntensity(value);
  }

  static void SetCustomBackground(AIBridge& self, const Call& call) {
    if (call.arguments.size() < 2 || !call.arguments[0] || !call.arguments[1])
      return;
    const std::string first = TextArg(call, 0), second = TextArg(call, 1);
    // Both texts are needed; with either one empty the background stays as it is.
    if (!first.empty() && !second.empty() && self.delegate_)
      self.delegate_->SetCustomBackground(first, second);
  }

  // A sticker getter or "addInfoSticker": in separate mode the page callback waits in
  // |which| under the id the delegate gets, while |run| says an answer is on its way; in
  // process it is called at once with the values |run| fills (all 0 without a delegate).
  template <typename Run, typename Values>
  static void Sticker(AIBridge& self,
                      CefRefPtr<CefV8Value> callback,
                      AIBridge::Registry which,
                      Run run,
                      Values values) {
    // The mode is asked on every call. In separate mode, getInfoStickerScale(7, f) stores f under,
    // say, id 3 and the delegate gets sticker 7 with id 3; later OnInfoStickerScale(1.5, 1.5, 3)
    // takes f out of kScale and calls f(1.5, 1.5). What |run| writes to its outputs is not used on
    // this path.
    if (AIBridge::SeparateMode()) {
      const int id = self.registry(which).Add(callback);
      // Nothing was asked, so no answer would ever take the function out.
      if (!self.delegate_ || !run(self.delegate_, id))
        self.registry(which).Erase(id);
      return;
    }
    if (self.delegate_)
      run(self.delegate_, 0);
    // |values| must be called after |run|: both refer to the same locals of the caller, and called
    // earlier it would read only their initial zeros.
    self.CallPage(callback, values());
  }

  static void AddInfoSticker(AIBridge& self, const Call& call) {
    if (!Arguments(call, 3, "addInfoSticker"))
      return;
    const std::string panel = TextArg(call, 0), id = TextArg(call, 1);
    int sticker = 0;
    Sticker(
        self, call.arguments[2], AIBridge::Registry::kAdded,
        [&](AIBridge::Delegate* d, int cb) {
          // The return value is a sticker, not a word on whether an answer will come, so true is
          // returned to keep the page function waiting. In separate mode the page gets its number
          // from OnInfoStickerAdded instead.
          sticker = d->addInfoSticker(panel, id, cb);
          return true;
        },
        [&] { return CefV8ValueList{CefV8Value::CreateInt(sticker)}; });
  }

  static void GetBoundingBox(AIBridge& self, const Call& call) {
    if (!Arguments(call, 2, "getInfoStickerBoundingbox"))
      return;
    const int sticker = IntArg(call, 0);
    // Start at 0, which is what the page gets in process when there is no delegate or it writes
    // nothing.
    float l = 0, t = 0, r = 0, b = 0;
    Sticker(
        self, call.arguments[1], AIBridge::Registry::kBox,
        [&](AIBridge::Delegate* d, int cb) {
          return d->getInfoStickerBoundingbox(sticker, &l, &t, &r, &b, cb);
        },
        [&] {
          return CefV8ValueList{Num(l), Num(t), Num(r), Num(b)};
        });
  }

  // The getters of two floats (scale, position).
  template <typename Get>
  static void GetPair(AIBridge& self,
                      const Call& call,
                      const char* method,
                      AIBridge::Registry which,
                      Get get) {
    // |which| must be the registry that the matching On... answer takes from: kScale for
    // OnInfoStickerScale, kPosition for OnInfoStickerPosition. With another one the answer would
    // not find the waiting function.
    if (!Arguments(call, 2, method))
      return;
    const int sticker = IntArg(call, 0);
    float x = 0, y = 0;
    Sticker(
        self, call.arguments[1], which,
        [&](AIBridge::Delegate* d, int cb) { return get(d, sticker, &x, &y, cb); },
        [&] {
          return CefV8ValueList{Num(x), Num(y)};
        });
  }

  static void GetZOrder(AIBridge& self, const Call& call) {
    if (!Arguments(call, 2, "getInfoStickerZOrder"))
      return;
    const int sticker = IntArg(call, 0);
    // An integer in both modes: OnInfoStickerZOrder also answers with CreateInt.
    int z = 0;
    Sticker(
        self, call.arguments[1], AIBridge::Registry::kZOrder,
        [&](AIBridge::Delegate* d, int cb) { return d->getInfoStickerZOrder(sticker, &z, cb); },
        [&] { return CefV8ValueList{CefV8Value::CreateInt(z)}; });
  }

  static void GetRotation(AIBridge& self, const Call& call) {
    if (!Arguments(call, 2, "getInfoStickerRotation"))
      return;
    const int sticker = IntArg(call, 0);
    // Widened to a double for the page, the same type OnInfoStickerRotation answers with.
    float angle = 0;
    Sticker(
        self, call.arguments[1], AIBridge::Registry::kRotation,
        [&](AIBridge::Delegate* d, int cb) {
          return d->getInfoStickerRotation(sticker, &angle, cb);
        },
        [&] { return CefV8ValueList{Num(angle)}; });
  }

  // A setter (or "removeInfoSticker") of |count| arguments; handled with or without a
  // delegate.
  template <typename Set>
  static void Setter(AIBridge& self, const Call& call, size_t count, const char* method, Set set) {
    // The arguments are checked first, so a bad call is logged even without a delegate. |set| runs
    // before this returns, which is why the callers' lambdas may capture |call| by reference.
    if (Arguments(call, count, method) && self.delegate_)
      set(self.delegate_);
  }
};

void AIBridge::SwitchEffect(bool on, bool* flag, const char* tag, const char* folder, bool beauty) {
  util::SCString(tag, "");
  // A repeated "enableBeauty" is logged but does not open the effect again. After ClearFlags the
  // flag is false, so the next enable goes through.
  if (*flag == on)
    return;
  *flag = on;
  if (!wrapper_)
    return;
  // Switching off uses the same wrapper call with an empty path, so |folder| matters only when
  // switching on. The local string keeps the c_str() pointer valid during the call.
  const std::string path = on ? ProgramFolder(folder) : std::string();
  if (beauty)
    wrapper_->orrery_effect_openBeauty(path.c_str());
  else
    wrapper_->orrery_effect_openWhiteFilter(path.c_str());
}

const BridgeMethods<AIBridge>& AIBridge::Methods() {
  using M = AIBridgeMethods;
  using D = AIBridge::Delegate;
  // Built once, at the first call, and used both to mount the methods and to dispatch them, so a
  // new method needs only an entry here. The names are what the page calls, so their uneven
  // spelling ("SetColorFilter", "getInfoStickerBoundingbox") must stay.
  static const BridgeMethods<AIBridge> table = {
      ListenerMethod<AIBridge>(Listener::kAdd),
      ListenerMethod<AIBridge>(Listener::kRemove),
      {"enableSticker",
       [](AIBridge&, const Call&) { util::SCString("AIBridge::enableSticker", ""); }},
      {"disableSticker", [](AIBridge&, const Call&) {}},
      {"setSticker", [](AIBridge&, const Call&) {}},
      {"enableGesture", &M::EnableGesture},
      {"disableGesture", &M::DisableGesture},
      {"enableBeauty",
       [](AIBridge& self, const Call&) {
         // The last argument picks the wrapper call, true for openBeauty and false for
         // openWhiteFilter, and must match the flag passed with it.
         self.SwitchEffect(true, &self.beauty_, "AIBridge::enableBeauty", "/Glowan", true);
       }},
      {"setBeauty", [](AIBridge& self, const Call& call) { M::SetIntensity(self, call, true); }},
      {"disableBeauty",
       [](AIBridge& self, const Call&) {
         self.SwitchEffect(false, &self.beauty_, "AIBridge::disableBeauty", "/Glowan", true);
       }},
      {"enableWhiterFilter",
       [](AIBridge& self, const Call&) {
         self.SwitchEffect(true, &self.white_filter_, "AIBridge::enableWhiterFilter",
                           "/WhiteFilter", false);
       }},
      {"setWhiterFilter",
       [](AIBridge& self, const Call& call) { M::SetIntensity(self, call, false); }},
      {"disableWhiterFilter",
       [](AIBridge& self, const Call&) {
         self.SwitchEffect(false, &self.white_filter_, "AIBridge::disableWhiterFilter",
                           "/WhiteFilter", false);
       }},
      {"SetColorFilter", &M::SetColorFilter},
      {"SetColorFilterIntensity", &M::SetColorFilterIntensity},
      {"SetCustomBackground", &M::SetCustomBackground},
      {"addInfoSticker", &M::AddInfoSticker},
      {"removeInfoSticker",
       [](AIBridge& self, const Call& call) {
         // The count includes the sticker itself, which is argument 0 in all the sticker setters
         // and getters.
         M::Setter(self, call, 1, "removeInfoSticker",
                   [&](D* d) { d->removeInfoSticker(IntArg(call, 0)); });
       }},
      {"getInfoStickerBoundingbox", &M::GetBoundingBox},
      {"setInfoStickerScale",
       [](AIBridge& self, const Call& call) {
         M::Setter(self, call, 3, "setInfoStickerScale", [&](D* d) {
           // The sticker is argument 0, so the floats start at 1: (5, 1.5, 2) sets sticker 5 to x
           // 1.5 and y 2. If either is not finite the delegate is not called, so no half-changed
           // scale is set.
           float x = 0, y = 0;
           if (FloatArgs(call, 1, {&x, &y}, "setInfoStickerScale"))
             d->setInfoStickerScale(IntArg(call, 0), x, y);
         });
       }},
      {"getInfoStickerScale",
       [](AIBridge& self, const Call& call) {
         M::GetPair(self, call, "getInfoStickerScale", Registry::kScale,
                    [](D* d, int s, float* x, float* y, int cb) {
                      return d->getInfoStickerScale(s, x, y, cb);
                    });
       }},
      {"setInfoStickerPosition",
       [](AIBridge& self, const Call& call) {
         M::Setter(self, call, 3, "setInfoStickerPosition", [&](D* d) {
           // Both coordinates must pass before the sticker is moved, as with the scale.
           float x = 0, y = 0;
           if (FloatArgs(call, 1, {&x, &y}, "setInfoStickerPosition"))
             d->setInfoStickerPosition(IntArg(call, 0), x, y);
         });
       }},
      {"getInfoStickerPosition",
       [](AIBridge& self, const Call& call) {
         M::GetPair(self, call, "getInfoStickerPosition", Registry::kPosition,
                    [](D* d, int s, float* x, float* y, int cb) {
                      return d->getInfoStickerPosition(s, x, y, cb);
                    });
       }},
      {"setInfoStickerZOrder",
       [](AIBridge& self, const Call& call) {
         // Both are read as integers, so the finite-number check of the float setters is not
         // needed.
         M::Setter(self, call, 2, "setInfoStickerZOrder",
                   [&](D* d) { d->setInfoStickerZOrder(IntArg(call, 0), IntArg(call, 1)); });
       }},
      {"getInfoStickerZOrder", &M::GetZOrder},
      {"setInfoStickerRotation",
       [](AIBridge& self, const Call& call) {
         M::Setter(self, call, 2, "setInfoStickerRotation", [&](D* d) {
           // A refused angle leaves the sticker's rotation untouched.
           float angle = 0;
           if (FloatArgs(call, 1, {&angle}, "setInfoStickerRotation"))
             d->setInfoStickerRotation(IntArg(call, 0), angle);
         });
       }},
      {"getInfoStickerRotation", &M::GetRotation},
      {"setInfoStickerVisible",
       [](AIBridge& self, const Call& call) {
         // A missing, null or undefined second argument is refused by the count of 2, so it is not
         // taken for false and does not hide the sticker.
         M::Setter(self, call, 2, "setInfoStickerVisible", [&](D* d) {
           d->setInfoStickerVisible(IntArg(call, 0), call.arguments[1]->GetBoolValue());
         });
       }},
  };
  return table;
}
