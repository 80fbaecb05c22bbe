// The runtime every slot bridge of the function table shares: type descriptors and the is-a
// test, text in and out of the table, boxed values, enum entries, lists handed across as
// objects, the fault path for null arguments and the fatal path for errors escaping a member.
// Used by the generated slot_bridges.cpp and the helper slots; any thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "lookkit/foundation/errors.h"
#include "lookkit/runtime/host_objects.h"
#include "lookkit/runtime/object.h"
#include "lookkit/runtime/pinned_reference.h"

// What a `_type` slot returns: the descriptor of one class, interface, object or enum.
// |is| answers whether an object belongs to it (null: nothing does yet).
struct lookkit_KType {
  const char* name;
  bool (*is)(const lookhub::core::Object* object);
};

namespace lookhub::capi {

// The is-a test of a bound class or interface.
template <typename T>
bool isA(const core::Object* object) {
  return dynamic_cast<const T*>(object) != nullptr;
}

// Slot 2: whether the object behind |pinned| belongs to |type|.
bool isInstance(const void* pinned, const lookkit_KType* type);

// A text argument: the bytes up to the NUL as UTF-8, each malformed sequence one U+FFFD.
std::string text(const char* value);
// As text(); null stays absent.
std::optional<std::string> optionalText(const char* value);
// A text result: a calloc'd UTF-8 copy the host frees with slot 1; absent gives null.
const char* textResult(const std::string& value);
const char* textResult(const std::optional<std::string>& value);
const char* textResult(const char* value);

// Logs, once per slot, that slot |slot| was handed null where its member needs a value.
void reportNullArgument(int32_t slot);
// The zero result a slot gives after a null receiver or required argument: nothing is
// called.
template <typename R>
R nullArgument(int32_t slot) {
  reportNullArgument(slot);
  if constexpr (!std::is_void_v<R>)
    return R{};
}

// Whether |pinned| may be given where a T, or none, is taken: null (the value is absent) or a
// handle whose object is a T. A handle of another kind is refused like a null required
// argument, so that it is never read as absent.
template <typename T>
bool isAbsentOr(const void* pinned) {
  return !pinned || core::unpinAs<T>(pinned) != nullptr;
}

// An error escaped the member slot |slot| called: logs it (installed logger and stderr)
// and ends the process; no error crosses the table.
[[noreturn]] void fatalError(int32_t slot, const char* what);

template <typename F>
auto guard(int32_t slot, F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& e) {
    fatalError(slot, e.what());
  } catch (...) {
    fatalError(slot, "unknown error");
  }
}

// For a member whose slot answers nothing when the work it does fails (a blocking fetch from
// the service): the member's own failure gives an empty result instead of reaching guard,
// so a failed request does not end the host. Other errors still reach guard.
template <typename F>
auto emptyOnFailure(F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const tessel::foundation::Exception&) {
    return {};
  }
}

// A boxed primitive (slots 3 to 10 and nullable primitive results).
template <typename T>
class Box : public core::Object {
 public:
  explicit Box(T value) : value_(value) {}
  T value() const { return value_; }

 private:
  T value_;
};

// The one no-value object (slot 11).
class Unit : public core::Object {};
std::shared_ptr<Unit> unit();

template <typename H, typename T>
H box(const std::optional<T>& value) {
  return H{value ? core::pin(std::make_shared<Box<T>>(*value)) : nullptr};
}

// The value of a boxed argument; absent for null or a box of another type.
template <typename T>
std::optional<T> unbox(const void* pinned) {
  auto boxed = core::unpinAs<Box<T>>(pinned);
  if (!boxed)
    return std::nullopt;
  return boxed->value();
}

// An error object handed across (lookkit_kref_Exception).
class ExceptionObject : public core::Object {
 public:
  explicit ExceptionObject(std::exception_ptr error) : error_(std::move(error)) {}
  const std::exception_ptr& error() const { return error_; }

 private:
  std::exception_ptr error_;
};

// Null for no error.
void* pinException(const std::exception_ptr& error);
// The error behind an exception handle; null for null.
std::exception_ptr exceptionArgument(const void* pinned);

// One entry of an enum, the same object on every call.
class EnumEntry : public core::Object {
 public:
  EnumEntry(const lookkit_KType* type, int32_t ordinal, const char* name)
      : type_(type), ordinal_(ordinal), name_(name) {}
  const lookkit_KType* type() const { return type_; }
  int32_t ordinal() const { return ordinal_; }
  const char* name() const { return name_; }

 private:
  const lookkit_KType* type_;
  int32_t ordinal_;
  const char* name_;
};

// A new pinned reference to entry |ordinal| of the enum |type|, created on first use.
void* enumEntry(const lookkit_KType* type, int32_t ordinal, const char* name);
template <const lookkit_KType* Type>
void* enumEntry(int32_t ordinal, const char* name) {
  return enumEntry(Type, ordinal, name);
}
template <const lookkit_KType* Type>
bool isEnumEntryOf(const core::Object* object) {
  auto* entry = dynamic_cast<const EnumEntry*>(object);
  return entry && entry->type() == Type;
}
// Whether |pinned| may be given where an entry of the enum |type| is taken: an entry of that
// enum, or null where the value may be absent. An entry of another enum, or any other object,
// is refused like a handle of another class, so that its ordinal is never read as this
// enum's.
bool isEnumArgument(const lookkit_KType* type, const void* pinned, bool mayBeAbsent);
// The enum value an entry handle stands for (its ordinal); checked with isEnumArgument first.
template <typename E>
E enumArgument(const void* pinned) {
  auto entry = core::unpinAs<EnumEntry>(pinned);
  return static_cast<E>(entry ? entry->ordinal() : 0);
}

// A new pinned reference to the entry an enum result stands for; null for an absent value
// or an ordinal outside |names| (the entries' names in ordinal order).
template <typename E>
void* enumResult(const lookkit_KType* type, E value, std::initializer_list<const char*> names) {
  auto ordinal = static_cast<int32_t>(value);
  if (ordinal < 0 || ordinal >= static_cast<int32_t>(names.size()))
    return nullptr;
  return enumEntry(type, ordinal, names.begin()[ordinal]);
}
template <typename E>
void* enumResult(const lookkit_KType* type,
                 const std::optional<E>& value,
                 std::initializer_list<const char*> names) {
  return value ? enumResult(type, *value, names) : nullptr;
}
// A nullable enum argument: absent for null.
template <typename E>
std::optional<E> optionalEnumArgument(const void* pinned) {
  if (!core::unpinAs<EnumEntry>(pinned))
    return std::nullopt;
  return enumArgument<E>(pinned);
}

// A text map result: a copy the host holds, so later changes reach neither side.
std::shared_ptr<core::StringMapObject> stringMap(const std::map<std::string, std::string>& map);

// What a builder's chained setter returns: the receiver itself, a new handle of the same
// builder.
template <typename T, typename R>
const std::shared_ptr<T>& same(const std::shared_ptr<T>& receiver, R&&) {
  return receiver;
}

// The handle object of a singleton that lookkit keeps as a plain C++ instance: the table
// hands out this holder, created once, and its members reach T::getInstance().
template <typename T, typename = void>
struct HasGetInstance : std::false_type {};
template <typename T>
struct HasGetInstance<T, std::void_t<decltype(T::getInstance())>> : std::true_type {};
template <typename T>
class Singleton : public core::Object {
 public:
  // T::getInstance(), or T::instance() where the class names its accessor so.
  decltype(auto) get() const {
    if constexpr (HasGetInstance<T>::value)
      return T::getInstance();
    else
      return T::instance();
  }
};
template <typename T>
std::shared_ptr<Singleton<T>> singletonObject() {
  static const auto kHolder = std::make_shared<Singleton<T>>();
  return kHolder;
}

// The handle object of a class whose members are all static (its constants and functions):
// made once; the members ignore it beyond checking it is there.
template <typename T>
class Statics : public core::Object {};
template <typename T>
std::shared_ptr<Statics<T>> staticsObject() {
  static const auto kStatics = std::make_shared<Statics<T>>();
  return kStatics;
}

// A service lookkit keeps outside the object base (a shared holder, an executor, a logger, a
// byte buffer) handed across: the handle holds this holder, which shares the value.
template <typename T>
class Held : public core::Object {
 public:
  explicit Held(std::shared_ptr<T> value) : value_(std::move(value)) {}
  const std::shared_ptr<T>& get() const { return value_; }

 private:
  std::shared_ptr<T> value_;
};

// A holder of |value| to pin; empty for an empty value.
template <typename T>
std::shared_ptr<Held<T>> held(std::shared_ptr<T> value) {
  return value ? std::make_shared<Held<T>>(std::move(value)) : nullptr;
}

// A pointer to a value that outlives every handle (a member of a process-wide instance), for
// a holder that shares it without owning it.
template <typename T>
std::shared_ptr<T> unowned(T* value) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), value);
}

// The value a Held<T> argument shares; empty for null or a holder of something else.
template <typename T>
std::shared_ptr<T> heldArgument(const core::ObjectRef& object) {
  auto holder = std::dynamic_pointer_cast<Held<T>>(object);
  return holder ? holder->get() : nullptr;
}

// |make| applied to the value of a Held<T> argument; an empty result for null or another
// holder, without calling |make|.
template <typename T, typename F>
auto whenHeld(const core::ObjectRef& object, F&& make) -> decltype(make(std::shared_ptr<T>())) {
  if (auto value = heldArgument<T>(object))
    return make(std::move(value));
  return {};
}

// A byte array argument: the bytes a holder shares, or a new empty array for null or another
// object.
inline std::shared_ptr<std::vector<uint8_t>> bytesArgument(const core::ObjectRef& object) {
  auto bytes = heldArgument<std::vector<uint8_t>>(object);
  return bytes ? bytes : std::make_shared<std::vector<uint8_t>>();
}

// Calls |store| with the value of a Held<T> argument; nothing for null or another holder.
template <typename T, typename F>
void withHeld(const core::ObjectRef& object, F&& store) {
  if (auto value = heldArgument<T>(object))
    store(std::move(value));
}

// The text of item |index| of the list behind |pinned|; null for no list, an index outside
// it or an item that is not a text.
std::optional<std::string> stringItem(int32_t index, const void* pinned);

// A record's list handed across as an object: the list itself, shared, not a copy, so two
// getters of one field reach one list and a host's change reaches the record.
template <typename T>
void* pinList(const std::shared_ptr<std::vector<T>>& items) {
  return items ? core::pin(std::make_shared<core::ArrayListObject<T>>(items)) : nullptr;
}

// A list argument: the items of a record's list or of a host-built list, shared, so that the
// record keeps the very list the host holds; null otherwise.
template <typename T>
std::shared_ptr<std::vector<T>> listArgument(const void* pinned) {
  auto list = core::unpinAs<core::ArrayListObject<T>>(pinned);
  return list ? list->shared() : nullptr;
}

// A list argument as the facade's list object; null for null or another object.
template <typename T>
std::shared_ptr<core::ArrayListObject<T>> arrayListArgument(const void* pinned) {
  return core::unpinAs<core::ArrayListObject<T>>(pinned);
}

// A text map argument, copied; null for null or another object.
std::shared_ptr<std::map<std::string, std::string>> stringMapArgument(const void* pinned);

}  // namespace lookhub::capi
