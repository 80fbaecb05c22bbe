// The value model behind CefV8Value. Native values (made here) own their properties,
// elements and bytes; values from the page are primitives, snapshots of objects and arrays,
// or handles of page functions (context id and the page's function id). Touched on the
// renderer thread only; the reference count is the only thread-safe part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_v8.h"

namespace cefshim {

class V8ValueImpl : public CefV8Value {
 public:
  enum class Type {
    kUndefined,
    kNull,
    kBool,
    kInt,
    kUInt,
    kDouble,
    kDate,
    kString,
    kObject,
    kArray,
    kArrayBuffer,
    kFunction,
  };

  struct Property {
    CefString key;
    CefRefPtr<CefV8Value> value;
    int attribute;
  };

  explicit V8ValueImpl(Type type);

  // A page number with the engine's classification: INT when it fits int32 (and is not
  // -0), UINT when it fits uint32, DOUBLE otherwise.
  static CefRefPtr<V8ValueImpl> FromNumber(double value);
  // A handle of the page function |function_id| of context |context_id|.
  static CefRefPtr<V8ValueImpl> CreatePageFunction(int64_t context_id,
                                                   int64_t function_id,
                                                   const CefString& name);
  // A snapshot object or array from the page (not user-created).
  static CefRefPtr<V8ValueImpl> CreatePageObject();
  static CefRefPtr<V8ValueImpl> CreatePageArray();
  static CefRefPtr<V8ValueImpl> CreateBuffer(std::string bytes);

  Type type() const { return type_; }
  // Process-unique id of a native object, array or function (0 for other values); the
  // page refers to native values by it.
  int64_t native_id() const { return native_id_; }
  bool is_page_function() const { return page_function_id_ != 0; }
  int64_t page_context_id() const { return page_context_id_; }
  int64_t page_function_id() const { return page_function_id_; }
  const std::vector<Property>& properties() const { return properties_; }
  const std::vector<CefRefPtr<CefV8Value>>& elements() const { return elements_; }
  const std::string& buffer() const { return *bytes_; }
  // The same bytes, to hand on without copying them.
  const std::shared_ptr<const std::string>& shared_buffer() const { return bytes_; }
  // Records that a native handler threw |message| while this function ran.
  void SetException(const CefString& message);
  // Names of this native object's methods that may take long (see cefshim/slow_methods.h).
  const std::vector<std::string>& slow_methods() const { return slow_methods_; }
  void set_slow_methods(std::vector<std::string> names) { slow_methods_ = std::move(names); }

  // CefV8Value:
  bool IsValid() override { return true; }
  bool IsUndefined() override { return type_ == Type::kUndefined; }
  bool IsNull() override { return type_ == Type::kNull; }
  bool IsBool() override { return type_ == Type::kBool; }
  bool IsInt() override { return type_ == Type::kInt || type_ == Type::kUInt; }
  bool IsUInt() override { return type_ == Type::kInt || type_ == Type::kUInt; }
  bool IsDouble() override {
    return type_ == Type::kInt || type_ == Type::kUInt || type_ == Type::kDouble;
  }
  bool IsDate() override { return type_ == Type::kDate; }
  bool IsString() override { return type_ == Type::kString; }
  bool IsObject() override {
    return type_ == Type::kObject || type_ == Type::kArray || type_ == Type::kArrayBuffer ||
           type_ == Type::kFunction || type_ == Type::kDate;
  }
  bool IsArray() override { return type_ == Type::kArray; }
  bool IsArrayBuffer() override { return type_ == Type::kArrayBuffer; }
  bool IsFunction() override { return type_ == Type::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;
  bool GetBoolValue() override { return type_ == Type::kBool && bool_value_; }
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override;
  CefTime GetDateValue() override;
  CefString GetStringValue() override;
  bool IsUserCreated() override { return user_created_; }
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override;
  bool WillRethrowExceptions() override { return rethrow_; }
  bool SetRethrowExceptions(bool rethrow) override;
  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  bool SetValue(const CefString& key,
                CefRefPtr<CefV8Value> value,
                CefV8PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool GetKeys(std::vector<CefString>& keys) override;
  bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) override;
  CefRefPtr<CefBaseRefCounted> GetUserData() override { return user_data_; }
  int GetArrayLength() override;
  size_t GetArrayBufferByteLength() override;
  const void* GetArrayBufferData() override;
  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return handler_; }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                   CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;

 private:
  friend class CefV8Value;
  bool IsContainer() const {
    return type_ == Type::kObject || type_ == Type::kArray || type_ == Type::kFunction ||
           type_ == Type::kArrayBuffer;
  }
  Property* FindProperty(const CefString& key);
  void AssignNativeId();

  Type type_;
  bool user_created_ = true;
  bool bool_value_ = false;
  int32_t int_value_ = 0;
  uint32_t uint_value_ = 0;
  double double_value_ = 0;
  CefString string_value_;  // strings; the function name of functions
  std::vector<Property> properties_;
  std::vector<std::string> slow_methods_;
  std::vector<CefRefPtr<CefV8Value>> elements_;
  std::shared_ptr<const std::string> bytes_;
  CefRefPtr<CefV8Handler> handler_;
  CefRefPtr<CefBaseRefCounted> user_data_;
  CefRefPtr<CefV8Exception> exception_;
  bool rethrow_ = false;
  int64_t native_id_ = 0;
  int64_t page_context_id_ = 0;
  int64_t page_function_id_ = 0;
  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

// The exception a native handler threw, or an uncaught page error.
class V8ExceptionImpl : public CefV8Exception {
 public:
  explicit V8ExceptionImpl(const CefString& message,
                           const CefString& resource = CefString(),
                           int line = 0,
                           int column = 0,
                           const CefString& source_line = CefString())
      : message_(message),
        resource_(resource),
        source_line_(source_line),
        line_(line),
        column_(column) {}
  CefString GetMessage() override { return message_; }
  CefString GetSourceLine() override { return source_line_; }
  CefString GetScriptResourceName() override { return resource_; }
  int GetLineNumber() override { return line_; }
  int GetStartPosition() override { return 0; }
  int GetEndPosition() override { return 0; }
  int GetStartColumn() override { return column_; }
  int GetEndColumn() override { return column_; }

 private:
  CefString message_;
  CefString resource_;
  CefString source_line_;
  int line_;
  int column_;
  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

// A stack trace with no frames: the page's error events carry only a message, a script
// and a position.
class V8StackTraceImpl : public CefV8StackTrace {
 public:
  bool IsValid() override { return true; }
  int GetFrameCount() override { return 0; }
  CefRefPtr<CefV8StackFrame> GetFrame(int) override { return nullptr; }

 private:
  IMPLEMENT_REFCOUNTING(V8StackTraceImpl);
};

}  // namespace cefshim
