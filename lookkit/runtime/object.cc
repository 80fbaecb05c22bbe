/*
 * Defines the virtual destructor out of line, giving Object's vtable one home.
 */
#include "lookkit/runtime/object.h"

namespace lookhub::core {

Object::~Object() = default;

}  // namespace lookhub::core
