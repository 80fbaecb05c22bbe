// Error objects of lookkit's exception classes as the table hands them out: a handle holds
// the runtime's error object (ExceptionObject), and a class's descriptor, constructors and
// accessors reach the error of that class inside it. Any thread; an error's fields are
// read and written by one thread at a time.
#pragma once

#include <exception>
#include <memory>
#include <utility>

#include "lookkit/capi/runtime.h"

namespace lookhub::capi {

// The error of class E inside |holder|, the one the holder keeps (not a copy); null when
// there is none or it is of another class.
template <typename E>
E* exceptionOf(const ExceptionObject* holder) {
  if (!holder || !holder->error())
    return nullptr;
  try {
    std::rethrow_exception(holder->error());
  } catch (E& error) {
    return &error;
  } catch (...) {
    return nullptr;
  }
}
template <typename E>
E* exceptionOf(const std::shared_ptr<ExceptionObject>& holder) {
  return exceptionOf<E>(holder.get());
}

// The is-a test of an exception class's descriptor.
template <typename E>
bool isExceptionOf(const core::Object* object) {
  return exceptionOf<E>(dynamic_cast<const ExceptionObject*>(object)) != nullptr;
}

// A new error of class E, as the table's error object.
template <typename E, typename... Args>
std::shared_ptr<ExceptionObject> newException(Args&&... args) {
  return std::make_shared<ExceptionObject>(std::make_exception_ptr(E(std::forward<Args>(args)...)));
}

}  // namespace lookhub::capi
