// What the generated slot bridges include: the runtime, the table's header and the classes
// the bound slots reach.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/capi/callback_arguments.h"
#include "lookkit/capi/runtime.h"
#include "lookkit/core/effect_config.h"
#include "lookkit/core/error_constants.h"
#include "lookkit/core/native_collection_util.h"
#include "lookkit/core/native_look_hub.h"
#include "lookkit/core/native_net_request.h"
#include "lookkit/model/exception_result.h"
#include "lookkit/model/fetch_model_type.h"
#include "lookkit/model/records.h"
#include "lookkit/storage/cache.h"
#include "lookkit/task/effect_fetcher.h"
#include "lookkit/task/file_unzipper.h"
#include "lookkit/task/model_download_event_listener.h"
#include "lookkit/task/native_utils.h"
#include "lookkit/task/task_manager.h"
#include "lookkit/task/writable_byte_read_stream.h"
#include "lookkit_api.h"
