// The request id that ties a page's asynchronous browser request to its answer: setting a
// cookie, reading cookies, capturing the screen or a window. pagehost puts the id at a fixed
// place of the request, the browser copies it into the answer under the same name, and only
// the page object holding that id takes the answer, so an answer never reaches another frame
// and a request left unanswered never takes a later one's. Shared by pagehost, the browser's
// handler and the test hosts; header only.
#pragma once

#include <cstdint>
#include <string>

#include "ceflib/common/constants.h"
#include "include/cef_process_message.h"

namespace page_request {

// Where the id sits in a request and in its answer.
struct IdPlace {
  const char* name;
  int request;
  int answer;
};

// Requests: [url, name, value, expiry or null, id], [url, id], [id], [left, top, width,
// height, id]. Answers: [id], [cookies, id], [file, id], [file, id].
inline constexpr IdPlace kIdPlaces[] = {
    {constants::kMsgSetCookie, 4, 0},
    {constants::kMsgGetAllCookies, 1, 1},
    {constants::kMsgCaptureScreen, 0, 1},
    {constants::kMsgCaptureWnd, 4, 1},
};

// The place of the id in messages named |name|; nullptr when they carry none.
inline const IdPlace* IdPlaceOf(const std::string& name) {
  for (const IdPlace& place : kIdPlaces) {
    if (name == place.name)
      return &place;
  }
  return nullptr;
}

inline int32_t IdAt(CefRefPtr<CefProcessMessage> message, bool answer) {
  if (!message)
    return 0;
  const IdPlace* place = IdPlaceOf(message->GetName().ToString());
  if (!place)
    return 0;
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  const size_t index = static_cast<size_t>(answer ? place->answer : place->request);
  if (!list || index >= list->GetSize() || list->GetType(index) != VTYPE_INT)
    return 0;
  return list->GetInt(index);
}

// The id a request carries; 0 when none.
inline int32_t RequestIdOf(CefRefPtr<CefProcessMessage> request) {
  return IdAt(request, false);
}

// The id an answer carries; 0 when none.
inline int32_t AnswerIdOf(CefRefPtr<CefProcessMessage> answer) {
  return IdAt(answer, true);
}

// Puts |id| into |request| at its place; places before it that are still empty become null.
inline void SetRequestId(CefRefPtr<CefProcessMessage> request, int32_t id) {
  const IdPlace* place = IdPlaceOf(request->GetName().ToString());
  if (!place)
    return;
  CefRefPtr<CefListValue> list = request->GetArgumentList();
  for (size_t i = list->GetSize(); i < static_cast<size_t>(place->request); ++i)
    list->SetNull(i);
  list->SetInt(static_cast<size_t>(place->request), id);
}

// Copies the id of |request| into |answer| (a message of the same name), when it has one;
// places before it that are still empty become null.
inline void CopyRequestId(CefRefPtr<CefProcessMessage> request,
                          CefRefPtr<CefProcessMessage> answer) {
  const int32_t id = RequestIdOf(request);
  const IdPlace* place = IdPlaceOf(answer->GetName().ToString());
  if (id == 0 || !place)
    return;
  CefRefPtr<CefListValue> list = answer->GetArgumentList();
  for (size_t i = list->GetSize(); i < static_cast<size_t>(place->answer); ++i)
    list->SetNull(i);
  list->SetInt(static_cast<size_t>(place->answer), id);
}

}  // namespace page_request
