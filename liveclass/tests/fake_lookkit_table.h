// A fake of the effect platform's function table for the client's tests: the slots the
// client uses, over plain objects the test inspects and drives. Every handle and text a slot
// hands out is counted until it is released (slot 0, slot 1), so a test can check that the
// client releases each exactly once. The platform's answers are given by the test
// (AnswerList, AnswerFetch...), on whatever thread it likes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "liveclass/rtc/lookhub_table.h"

namespace fakelk {

struct Object {
  std::string kind;  // "builder", "config", "hub", "effect", "list", ...
  std::map<std::string, std::string> texts;
  std::map<std::string, int32_t> numbers;
  std::map<std::string, std::shared_ptr<Object>> refs;
  std::vector<std::shared_ptr<Object>> items;
  std::vector<std::string> strings;
  bool ready = false;
};
using ObjectPtr = std::shared_ptr<Object>;

// One request the client started on the platform object.
struct PendingCall {
  std::string what;  // "list" or "fetch"
  std::string panel;
  ObjectPtr effect;
  void* success = nullptr;
  void* success_function = nullptr;
  void* success_context = nullptr;
  void* progress = nullptr;
  void* progress_context = nullptr;
  void* failure = nullptr;
  void* failure_function = nullptr;
  void* failure_context = nullptr;
};

class FakeTable {
 public:
  // Installs the fake as the client's table (and removes it again at destruction).
  FakeTable();
  ~FakeTable();
  static FakeTable* Current();

  // Slots that hold null (to play an unbound table).
  void Unbind(int slot);

  // Objects the test makes.
  ObjectPtr MakeEffect(const std::string& id,
                       const std::string& effect_id,
                       const std::string& name,
                       const std::vector<std::string>& icons = {});
  // An effect whose archive is unpacked in |folder|: "content.json" written there, the
  // effect ready and |folder| its unpacked path.
  ObjectPtr MakeUnpackedEffect(const std::string& id,
                               const std::string& effect_id,
                               const std::string& name,
                               const std::string& folder);
  ObjectPtr MakeRequest(const std::string& url,
                        const std::vector<std::pair<std::string, std::string>>& headers);
  // A new handle to |object| (what a slot would hand out).
  void* Handle(const ObjectPtr& object);

  // The platform's answers to a started call: success with a channel of |effects| (list)
  // or with the effect (fetch), progress, failure.
  void AnswerList(const PendingCall& call, const std::vector<ObjectPtr>& effects);
  void AnswerFetch(const PendingCall& call);
  void AnswerProgress(const PendingCall& call, double progress);
  void AnswerFailure(const PendingCall& call);

  std::vector<PendingCall> TakeCalls();
  // The objects made by the builder: the last configuration and platform object.
  ObjectPtr LastConfig() const;
  ObjectPtr LastHub() const;
  // Algorithm manager initialisations: {first, folder, second} as texts.
  std::vector<std::string> AlgorithmInits() const;
  std::vector<std::string> BuilderCalls() const;

  size_t LiveHandles() const;
  size_t LiveTexts() const;
  int DoubleReleases() const;

  // Known addresses of the resource finder slots.
  static void* FinderAddress(int slot);

  // Slot functions reach the fake through these.
  void* NewHandle(const ObjectPtr& object);
  ObjectPtr Get(void* handle) const;
  const char* NewText(const std::string& text);
  void Release(void* handle);
  void ReleaseText(const char* text);
  void Record(const std::string& call);
  void AddCall(const PendingCall& call);
  void SetLast(const std::string& which, const ObjectPtr& object);
  void AddAlgorithmInit(const std::string& text);
  ObjectPtr Entry(const std::string& name);

  const void* table() const { return table_; }

 private:
  mutable std::mutex mutex_;
  const void* table_[LookHubTable::kSlotCount] = {};
  std::map<void*, ObjectPtr> handles_;
  std::map<const char*, bool> texts_;
  int double_releases_ = 0;
  std::vector<PendingCall> calls_;
  std::vector<std::string> builder_calls_;
  std::vector<std::string> algorithm_inits_;
  std::map<std::string, ObjectPtr> last_;
  std::map<std::string, ObjectPtr> entries_;
};

}  // namespace fakelk
