// IJsonConverter: the JSON converter a configuration carries. It has no state and no
// operations: records are read and written by their own serializers, and the tasks only
// require that a converter is present.
#pragma once

#include "lookkit/runtime/object.h"

namespace lookhub::bridge::jsonconverter {

class IJsonConverter : public core::Object {};

}  // namespace lookhub::bridge::jsonconverter
