// EffectPanelRegistry: the effect panels one engine wrapper asked for, by name, over one
// effect-platform client (LookHubClient). A wrapper makes one at its first InitLookHub and
// retires it when its effect delegates go; a retired registry forgets every delegate at
// once and is freed, with its client, once no list or download of its panels runs any more
// (checked at every later retirement). Two process-wide lists hold every registry from
// creation to its free: the live ones and the retired ones.
//
// Threads: every operation runs under EffectClientLock (effect_client_home.h).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "liveclass/rtc/effect_panel.h"
#include "liveclass/rtc/lookhub_client.h"

class EffectPanelRegistry {
 public:
  // A new empty registry on the live list.
  static EffectPanelRegistry* Create();
  // Moves |registry| to the retired list (clearing its delegates), then frees every retired
  // registry whose panels are all idle. A null registry does nothing.
  static void Retire(EffectPanelRegistry* registry);
  static size_t LiveCount();
  static size_t RetiredCount();

  // Builds the client from the configuration (a JSON object; every key of the wrong type
  // refuses it like a text that does not parse), installs the platform logger and prepares
  // the algorithm resources with the engine's two handles and |folder|. Nothing when a
  // client exists, the text is refused or a handle is null.
  void InitLookHub(const char* configuration, void* first, void* second, const std::string& folder);
  // Stores a new panel under |name| when none has it and a client exists.
  void AddPanel(const std::string& name, EffectPanel::Delegate* delegate);
  bool HasPanel(const std::string& name) const;
  EffectPanel* GetPanel(const std::string& name) const;
  // Removes every idle panel; true once none is left.
  bool ReleaseIdlePanels();
  LookHubClient* client() const { return client_.get(); }

 private:
  EffectPanelRegistry() = default;
  ~EffectPanelRegistry() = default;
  void ClearDelegates();

  // Declared first, so the panels (and their effect records) go before the client.
  std::unique_ptr<LookHubClient> client_;
  std::map<std::string, std::shared_ptr<EffectPanel>> panels_;
};
