/*
 * Implements script values as plain C++ data: a type tag decides which field counts, and getters
 * asked for another type return a zero, empty or null result. Objects, arrays, buffers and
 * functions made natively draw an id from one counter so the page can name them. Page functions
 * carry the page's context and function ids instead. ExecuteFunction splits on this: a page
 * function is queued to its home context and gives undefined at once, while a native one runs its
 * handler on the spot and leaves any exception on the function value.
 */
#include "renderer/v8_value_impl.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "include/cefshim/slow_methods.h"
#include "renderer/renderer_thread_check.h"
#include "renderer/v8_context_impl.h"

namespace cefshim {

namespace {

// Starts at 1 because 0 stands for no id. Atomic, so values made on different threads still get
// distinct ids.
std::atomic<int64_t> g_next_native_id{1};

// An unchecked cast: it relies on V8ValueImpl being the class behind each CefV8Value passed in.
V8ValueImpl* Impl(const CefRefPtr<CefV8Value>& value) {
  return static_cast<V8ValueImpl*>(value.get());
}

}  // namespace

V8ValueImpl::V8ValueImpl(Type type) : type_(type) {}

// Picks the narrowest type that holds the number exactly: 5 becomes kInt, 3000000000 kUInt, and
// 0.5 or -3000000000 kDouble.
CefRefPtr<V8ValueImpl> V8ValueImpl::FromNumber(double value) {
  CefRefPtr<V8ValueImpl> result;
  // NaN and the infinities are not whole. Negative zero is left out as well, since an integer
  // would lose its sign.
  bool whole =
      std::isfinite(value) && std::trunc(value) == value && !(value == 0 && std::signbit(value));
  // The range is tested before the cast, because converting a double that does not fit the integer
  // type is undefined behaviour.
  if (whole && value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    result = new V8ValueImpl(Type::kInt);
    result->int_value_ = static_cast<int32_t>(value);
  } else if (whole && value >= 0 && value <= std::numeric_limits<uint32_t>::max()) {
    result = new V8ValueImpl(Type::kUInt);
    result->uint_value_ = static_cast<uint32_t>(value);
  } else {
    result = new V8ValueImpl(Type::kDouble);
    result->double_value_ = value;
  }
  result->user_created_ = false;
  return result;
}

// No native id is assigned: the context and function ids identify the function and route its
// calls. The name goes into string_value_, where GetFunctionName reads it.
CefRefPtr<V8ValueImpl> V8ValueImpl::CreatePageFunction(int64_t context_id,
                                                       int64_t function_id,
                                                       const CefString& name) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Type::kFunction);
  result->user_created_ = false;
  result->page_context_id_ = context_id;
  result->page_function_id_ = function_id;
  result->string_value_ = name;
  return result;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::CreatePageObject() {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Type::kObject);
  result->user_created_ = false;
  return result;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::CreatePageArray() {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Type::kArray);
  result->user_created_ = false;
  return result;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::CreateBuffer(std::string bytes) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Type::kArrayBuffer);
  // The bytes are set before the value is handed out, because the buffer getters dereference
  // bytes_ after checking the type alone.
  result->bytes_ = std::make_shared<const std::string>(std::move(bytes));
  result->AssignNativeId();
  return result;
}

void V8ValueImpl::AssignNativeId() {
  native_id_ = g_next_native_id.fetch_add(1);
}

void V8ValueImpl::SetException(const CefString& message) {
  exception_ = new V8ExceptionImpl(message);
}

// The same handle is the same value whatever its type, even a date or NaN. Separate handles of one
// type are compared by content for primitives other than dates.
bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  if (!that)
    return false;
  if (that.get() == this)
    return true;
  V8ValueImpl* other = Impl(that);
  if (other->type_ != type_)
    return false;
  switch (type_) {
    case Type::kUndefined:
    case Type::kNull:
      return true;
    case Type::kBool:
      return bool_value_ == other->bool_value_;
    case Type::kInt:
      return int_value_ == other->int_value_;
    case Type::kUInt:
      return uint_value_ == other->uint_value_;
    case Type::kDouble:
      return double_value_ == other->double_value_;
    case Type::kDate:
      return false;  // two dates are two objects
    case Type::kString:
      return string_value_ == other->string_value_;
    // Two handles can stand for one page function, so the ids decide. A native function is the
    // same just as its own handle.
    case Type::kFunction:
      // The page gives one function one id for the context's lifetime.
      return is_page_function() && page_context_id_ == other->page_context_id_ &&
             page_function_id_ == other->page_function_id_;
    // Objects, arrays and buffers have identity and no comparable content, so separate handles
    // differ.
    default:
      return false;
  }
}

int32_t V8ValueImpl::GetIntValue() {
  if (type_ == Type::kInt)
    return int_value_;
  // Keeps the 32 bits, so values above the signed range turn negative: 4294967295 gives -1.
  // GetUIntValue does the reverse.
  if (type_ == Type::kUInt)
    return static_cast<int32_t>(uint_value_);
  return 0;
}

uint32_t V8ValueImpl::GetUIntValue() {
  if (type_ == Type::kInt)
    return static_cast<uint32_t>(int_value_);
  if (type_ == Type::kUInt)
    return uint_value_;
  return 0;
}

// Both integer types convert without loss, as a double holds any 32-bit integer exactly.
double V8ValueImpl::GetDoubleValue() {
  switch (type_) {
    case Type::kInt:
      return int_value_;
    case Type::kUInt:
      return uint_value_;
    case Type::kDouble:
      return double_value_;
    default:
      return 0;
  }
}

CefTime V8ValueImpl::GetDateValue() {
  CefTime time;
  // Dates are kept in milliseconds and SetDoubleT takes seconds: 1500 becomes 1.5. For other types
  // the returned time stays as constructed.
  if (type_ == Type::kDate)
    time.SetDoubleT(double_value_ / 1000.0);
  return time;
}

CefString V8ValueImpl::GetStringValue() {
  // The type check matters for functions, which keep their name in the same field.
  return type_ == Type::kString ? string_value_ : CefString();
}

bool V8ValueImpl::ClearException() {
  exception_ = nullptr;
  return true;
}

bool V8ValueImpl::SetRethrowExceptions(bool rethrow) {
  rethrow_ = rethrow;
  return true;
}

// A linear search that keeps insertion order for GetKeys. The pointer goes stale once properties_
// grows or loses an entry, so use it before any such change.
V8ValueImpl::Property* V8ValueImpl::FindProperty(const CefString& key) {
  for (Property& property : properties_) {
    if (property.key == key)
      return &property;
  }
  return nullptr;
}

bool V8ValueImpl::HasValue(const CefString& key) {
  return IsContainer() && FindProperty(key) != nullptr;
}

bool V8ValueImpl::HasValue(int index) {
  return type_ == Type::kArray && index >= 0 && static_cast<size_t>(index) < elements_.size();
}

bool V8ValueImpl::DeleteValue(const CefString& key) {
  if (!IsContainer())
    return false;
  for (auto it = properties_.begin(); it != properties_.end(); ++it) {
    if (it->key == key) {
      // A protected property stays and the caller is told so; this is the one failure on a
      // container.
      if (it->attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
        return false;
      properties_.erase(it);
      return true;
    }
  }
  return true;  // deleting a missing property succeeds, as in script
}

// Deleting does not shorten the array: removing index 1 of three leaves length 3 with undefined in
// the middle. An index past the end succeeds without effect.
bool V8ValueImpl::DeleteValue(int index) {
  if (type_ != Type::kArray || index < 0)
    return false;
  if (static_cast<size_t>(index) < elements_.size())
    elements_[index] = CefV8Value::CreateUndefined();
  return true;
}

// Null means the value cannot have properties at all; a missing property gives undefined.
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key) {
  if (!IsContainer())
    return nullptr;
  Property* property = FindProperty(key);
  return property ? property->value : CefV8Value::CreateUndefined();
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index) {
  if (type_ != Type::kArray || index < 0)
    return nullptr;
  if (static_cast<size_t>(index) >= elements_.size())
    return CefV8Value::CreateUndefined();
  return elements_[index];
}

// Overwriting replaces the attribute along with the value and keeps the property's place in the
// order. A null value is refused, so a null from GetValue cannot come from a stored property.
bool V8ValueImpl::SetValue(const CefString& key,
                           CefRefPtr<CefV8Value> value,
                           CefV8PropertyAttribute attribute) {
  if (!IsContainer() || !value)
    return false;
  if (Property* property = FindProperty(key)) {
    if (property->attribute & V8_PROPERTY_ATTRIBUTE_READONLY)
      return false;
    property->value = value;
    property->attribute = attribute;
    return true;
  }
  properties_.push_back(Property{key, value, attribute});
  return true;
}

bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  if (type_ != Type::kArray || index < 0 || !value)
    return false;
  if (static_cast<size_t>(index) >= elements_.size())
    elements_.resize(static_cast<size_t>(index) + 1, CefV8Value::CreateUndefined());
  elements_[index] = value;
  return true;
}

// Keys are appended to what the vector already holds. An array lists its indexes as strings first,
// then its named properties; those marked DONTENUM are left out.
bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
  if (!IsContainer())
    return false;
  if (type_ == Type::kArray) {
    for (size_t i = 0; i < elements_.size(); ++i)
      keys.push_back(CefString(std::to_string(i)));
  }
  for (const Property& property : properties_) {
    if (!(property.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
      keys.push_back(property.key);
  }
  return true;
}

// User data is for containers made natively; those the page made have user_created_ cleared and
// are refused.
bool V8ValueImpl::SetUserData(CefRefPtr<CefBaseRefCounted> user_data) {
  if (!IsContainer() || !user_created_)
    return false;
  user_data_ = user_data;
  return true;
}

int V8ValueImpl::GetArrayLength() {
  return type_ == Type::kArray ? static_cast<int>(elements_.size()) : 0;
}

size_t V8ValueImpl::GetArrayBufferByteLength() {
  return type_ == Type::kArrayBuffer ? bytes_->size() : 0;
}

// The pointer is into the value's own bytes, so it must not be used after the last reference to
// them is gone.
const void* V8ValueImpl::GetArrayBufferData() {
  return type_ == Type::kArrayBuffer ? bytes_->data() : nullptr;
}

CefString V8ValueImpl::GetFunctionName() {
  return type_ == Type::kFunction ? string_value_ : CefString();
}

// With no context entered the current one is null. That stops a native function but not a page
// function, which looks up its own.
CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) {
  return ExecuteFunctionWithContext(CefV8Context::GetCurrentContext(), object, arguments);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
  CEFSHIM_REQUIRE_V8_THREAD();
  if (type_ != Type::kFunction)
    return nullptr;
  // Checked before either path, so a null argument neither queues nor runs anything.
  for (const CefRefPtr<CefV8Value>& argument : arguments) {
    if (!argument)
      return nullptr;
  }
  if (is_page_function()) {
    // A page function runs in the context it came from, whatever context is current.
    CefRefPtr<V8ContextImpl> home = V8ContextImpl::FromId(page_context_id_);
    // Fails when the home context is unknown or released, or has no sink.
    if (!home || !home->QueueInvocation(page_function_id_, arguments))
      return nullptr;
    // The call has just been queued, so undefined stands in for a result: whatever the page
    // function returns or throws does not come back here.
    return CefV8Value::CreateUndefined();
  }
  if (!context || !context->IsValid())
    return nullptr;
  // Clears what an earlier call left, so an exception found afterwards belongs to this one.
  exception_ = nullptr;
  NativeCallResult result =
      CallNativeFunction(static_cast<V8ContextImpl*>(context.get()), this, object, arguments);
  // A throw is reported as null with the exception stored; a call that merely yields nothing
  // returns undefined, so callers can tell them apart.
  if (!result.exception.empty()) {
    SetException(result.exception);
    return nullptr;
  }
  return result.value;
}

// Accepts plain objects made natively. A null handle, an array, a function or an object from the
// page is refused and left unchanged.
bool SetSlowMethods(CefRefPtr<CefV8Value> object, std::vector<std::string> method_names) {
  auto* impl = static_cast<V8ValueImpl*>(object.get());
  if (!impl || impl->type() != V8ValueImpl::Type::kObject || !impl->IsUserCreated())
    return false;
  impl->set_slow_methods(std::move(method_names));
  return true;
}

}  // namespace cefshim

using cefshim::V8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return new V8ValueImpl(V8ValueImpl::Type::kUndefined);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return new V8ValueImpl(V8ValueImpl::Type::kNull);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kBool);
  result->bool_value_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kInt);
  result->int_value_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kUInt);
  result->uint_value_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kDouble);
  result->double_value_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kDate);
  // Seconds become milliseconds, the unit GetDateValue divides back: 1.5 is stored as 1500.
  result->double_value_ = date.GetDoubleT() * 1000.0;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CEFSHIM_REQUIRE_V8_THREAD();
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kString);
  result->string_value_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefBaseRefCounted> accessor,
                                               CefRefPtr<CefBaseRefCounted> interceptor) {
  CEFSHIM_REQUIRE_V8_THREAD();
  if (accessor || interceptor)
    return nullptr;  // property callbacks cannot reach a page in another process
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kObject);
  // The id is what lets a later page call refer back to this object through the context's
  // FindNative.
  result->AssignNativeId();
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  CEFSHIM_REQUIRE_V8_THREAD();
  if (length < 0)
    return nullptr;
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kArray);
  // All slots start out sharing one undefined handle. That works because SetValue replaces a
  // slot's handle and leaves the shared value as it is.
  result->elements_.resize(static_cast<size_t>(length), CefV8Value::CreateUndefined());
  result->AssignNativeId();
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArrayBuffer(
    void* buffer,
    size_t length,
    CefRefPtr<CefV8ArrayBufferReleaseCallback> release_callback) {
  CEFSHIM_REQUIRE_V8_THREAD();
  // A null buffer is accepted when the length is 0. On refusal the release callback is not run, so
  // the buffer remains the caller's to free.
  if (!buffer && length)
    return nullptr;
  CefRefPtr<CefV8Value> result = cef_v8value_create_array_buffer2(buffer, length);
  // The value holds a copy, so the caller's buffer is free again at once.
  if (release_callback)
    release_callback->ReleaseBuffer(buffer);
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  CEFSHIM_REQUIRE_V8_THREAD();
  // A function without a handler could not be run, so none is made. The handler kept here is what
  // CallNativeFunction executes.
  if (!handler)
    return nullptr;
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::Type::kFunction);
  result->string_value_ = name;
  result->handler_ = handler;
  result->AssignNativeId();
  return result;
}

CefRefPtr<CefV8Value> cef_v8value_create_array_buffer2(const void* buffer, size_t length) {
  if (!buffer && length)
    return nullptr;
  std::string bytes;
  // With length 0 the pointer may be null, so it is not passed to assign and the buffer stays
  // empty.
  if (length)
    bytes.assign(static_cast<const char*>(buffer), length);
  return V8ValueImpl::CreateBuffer(std::move(bytes));
}
