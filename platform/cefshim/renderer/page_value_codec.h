// The JSON form in which script values cross between the page's injected script and
// pagehost. Plain JSON carries null, booleans, strings, finite numbers and arrays; every
// other value is an object tagged with "$":
//   {"$":"u"}                      undefined
//   {"$":"n","v":"NaN"|"Infinity"|"-Infinity"|"-0"}
//   {"$":"d","v":<ms since 1970>}  a Date
//   {"$":"o","v":{...}}            a plain object (page to pagehost: a snapshot)
//   {"$":"f","id":N,"name":"..."}  a page function (its id in the context's function map)
//   {"$":"nf","id":N,"name":"..."} a native function pagehost made
//   {"$":"no","id":N,"v":{...}}    a native object pagehost made, with its properties
//   {"$":"r","id":N}               a native object or function already described above
//   {"$":"b","v":"<base64>"}       an ArrayBuffer
//   {"$":"B","i":K}                an ArrayBuffer sent as the K-th binary frame after this
//                                  message (pushes only)
// Numbers from the page follow the engine's rules (see V8ValueImpl::FromNumber).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "renderer/v8_context_impl.h"

namespace cefshim {

// Reads the JSON array |json| of page values for |context|. False on malformed input or
// a value that names something the context does not know.
bool DecodePageArguments(const std::string& json,
                         V8ContextImpl* context,
                         CefV8ValueList* arguments);
// One value (any JSON text). Null on malformed input.
CefRefPtr<CefV8Value> DecodePageValue(const std::string& json, V8ContextImpl* context);

// Reads a page call {"f":<native function id>,"t":<this>,"a":[arguments],"r":<mark>}: the
// function must be one the context handed out. |*page_ran| gets "r", what the page has run
// of its pushes (see V8ContextImpl::NotePageRan), 0 without one. False on anything else.
bool DecodePageCall(const std::string& json,
                    V8ContextImpl* context,
                    CefRefPtr<CefV8Value>* function,
                    CefRefPtr<CefV8Value>* receiver,
                    CefV8ValueList* arguments,
                    int64_t* page_ran);

// Writes |value| for the page of |context|; native objects and functions are remembered by
// the context so the page can call them. With |binaries|, ArrayBuffers are appended there
// (shared, not copied) and referenced by index; without, they travel as base64.
std::string EncodeForPage(CefRefPtr<CefV8Value> value,
                          V8ContextImpl* context,
                          std::vector<std::shared_ptr<const std::string>>* binaries = nullptr);
std::string EncodeListForPage(const CefV8ValueList& values,
                              V8ContextImpl* context,
                              std::vector<std::shared_ptr<const std::string>>* binaries = nullptr);

}  // namespace cefshim
