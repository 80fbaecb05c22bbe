// Script values, contexts and native function handlers as pagehost's bridges see them.
//
// The page runs in QtWebEngine's own renderer, so pagehost holds no JavaScript engine: a
// CefV8Value is a value model with the engine's type rules. Native objects, arrays and
// functions (a name plus a CefV8Handler) live here; functions that the page passes in
// become handles (context id and function id), and calling one queues an invocation to the
// page. Page objects passed in are snapshots taken at call time. Implemented by
// cefshim_renderer; everything here runs on the renderer thread (TID_RENDERER).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

class CefV8Exception;
class CefV8Handler;
class CefV8StackFrame;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;
typedef cef_v8_propertyattribute_t CefV8PropertyAttribute;

typedef enum {
  V8_ACCESS_CONTROL_DEFAULT = 0,
} cef_v8_accesscontrol_t;
typedef cef_v8_accesscontrol_t CefV8AccessControl;

// One page's script context (a frame's document). Valid from OnContextCreated until
// OnContextReleased.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context being called: inside CefV8Handler::Execute, between Enter and Exit, and
  // inside OnContextCreated. Null in posted tasks and inside OnContextReleased.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  // The outermost entered context (the same as the current one here).
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  // False once the context has been released.
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  // The window object; null once released.
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Makes this the current context until the matching Exit. False when released.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
};

// The native side of script functions created with CefV8Value::CreateFunction.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // Called for each page call of a function made with this handler. Answers true when the
  // call was handled; only then does |retval| reach the page (otherwise it gets undefined).
  // A non-empty |exception| is thrown in the page.
  virtual bool Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// Receives the bytes of an array buffer made by CefV8Value::CreateArrayBuffer when the
// value no longer needs them (at once here: the value keeps its own copy).
class CefV8ArrayBufferReleaseCallback : public virtual CefBaseRefCounted {
 public:
  virtual void ReleaseBuffer(void* buffer) = 0;
};

// An uncaught script error as the page reported it.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

class CefV8StackFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual CefString GetScriptName() = 0;
  virtual CefString GetFunctionName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetColumn() = 0;
};

class CefV8StackTrace : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
  virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

// A script value. Numbers follow the engine's rules: a number that fits int32 is an INT,
// one that fits uint32 a UINT, anything else (1.5, -0, NaN, 2^32) a DOUBLE. IsInt and
// IsUInt are true for INT and UINT; IsDouble for all three. Typed getters never fail:
// another type reads as 0, "" or false.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // A new native object. Accessors and interceptors are not supported (pass null).
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefBaseRefCounted> accessor,
                                            CefRefPtr<CefBaseRefCounted> interceptor);
  // A new native array of |length| undefined elements; null for a negative length.
  static CefRefPtr<CefV8Value> CreateArray(int length);
  // An ArrayBuffer holding a copy of the bytes; |release_callback| gets |buffer| back at
  // once. Null without a current context.
  static CefRefPtr<CefV8Value> CreateArrayBuffer(
      void* buffer,
      size_t length,
      CefRefPtr<CefV8ArrayBufferReleaseCallback> release_callback);
  // A native function; page calls reach |handler|'s Execute with |name|.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsArrayBuffer() = 0;
  virtual bool IsFunction() = 0;
  // Same object, array, function (native or page: same handle) or buffer; equal primitive
  // values of the same type.
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefTime GetDateValue() = 0;
  virtual CefString GetStringValue() = 0;

  // True for values made here (native), false for values that came from the page.
  virtual bool IsUserCreated() = 0;
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
  virtual bool WillRethrowExceptions() = 0;
  virtual bool SetRethrowExceptions(bool rethrow) = 0;

  // Objects and arrays (a page object is a snapshot: changes stay in pagehost).
  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  virtual bool SetValue(const CefString& key,
                        CefRefPtr<CefV8Value> value,
                        CefV8PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // Keys in insertion order.
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  virtual bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) = 0;
  virtual CefRefPtr<CefBaseRefCounted> GetUserData() = 0;

  virtual int GetArrayLength() = 0;
  // Array buffers: the length in bytes and the bytes (valid while the value lives).
  virtual size_t GetArrayBufferByteLength() = 0;
  virtual const void* GetArrayBufferData() = 0;

  virtual CefString GetFunctionName() = 0;
  // The native handler; null for page functions.
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Native functions run at once in the current context and answer their return value
  // (null when the handler threw; see HasException). Page functions are queued to the
  // page in order and answer undefined; null when their context has gone.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                const CefV8ValueList& arguments) = 0;
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
};

// The engine build's extra entry: a script ArrayBuffer holding its own copy of |length|
// bytes at |buffer|, so the caller may free its buffer at once. Null for a null buffer
// with a non-zero length.
CefRefPtr<CefV8Value> cef_v8value_create_array_buffer2(const void* buffer, size_t length);
