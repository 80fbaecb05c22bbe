#include "orrery/Glint/modules/hand/inc/hand_sdk_api.h"

#include <new>
#include <string>

#include "orrery/Glint/modules/hand/inc/hand_sdk_codes.h"
#include "orrery/Glint/modules/hand/src/hand_sdk.h"
#include "orrery/Glint/modules/utils/src/report_assert.h"

namespace glint {
namespace hand {
namespace {

const char kModule[] = "modules\\hand\\src\\HandSDK_API";

// Bytes per pixel of the frame formats the wrapping knows.
int BytesPerPixel(int format) {
  return format == 0 || format == 1 ? 4 : 3;
}

}  // namespace

int HS_CreateHandle(HandSDK** handle, int /*hand_limit*/) {
  if (!handle)
    return HS_E_NULL_HANDLE;
  HandSDK* sdk = new (std::nothrow) HandSDK();
  *handle = sdk;
  if (!sdk)
    return HS_E_INIT;
  sdk->set_slot_count(1);
  return sdk->Init(0) == 0 ? HS_OK : HS_E_INIT;
}

int HS_SetModel(HandSDK* handle, int type, const char* path) {
  if (!handle) {
    ReportAssert("handle", "HS_SetModel", kModule, __LINE__);
    return HS_E_NULL_HANDLE;
  }
  const std::string file = path ? path : "";
  switch (type) {
    case kHandModelTypeDetect:
      return handle->InitDetectModel(file);
    case kHandModelTypeBoxReg:
      return handle->InitBoxRegModel(file);
    case kHandModelTypeGesture:
      return handle->InitGestureModel(file);
    case kHandModelTypeKeypoint:
      return handle->InitKeypointModel(file);
    case kHandModelTypeSegment:
      return handle->InitSegModel(file);
    default:
      return HS_E_ARG;
  }
}

int HS_DoPredict(HandSDK* handle,
                 const void* pixels,
                 int format,
                 int width,
                 int height,
                 int stride,
                 int orientation,
                 int flags,
                 int /*reserved*/,
                 HandResult* result,
                 int two_hand_delay) {
  if (!handle) {
    ReportAssert("handle", "HS_DoPredict", kModule, __LINE__);
    return HS_E_NULL_HANDLE;
  }
  if (!pixels || !result)
    return HS_E_NULL_ARG;
  if (height < 1 || width < 1 || stride < 1)
    return HS_E_ARG;
  // Formats 0 to 3 are the ones a frame can be wrapped in.
  if (static_cast<unsigned>(format) > 3u)
    return HS_E_FORMAT;
  // Rows shorter than the width would make every crop read past the caller's buffer.
  const int row_pixels = stride / BytesPerPixel(format);
  if (row_pixels < width)
    return HS_E_ARG;
  FrameDesc desc;
  desc.height = height;
  desc.width = width;
  desc.stride = row_pixels;
  desc.format = format;
  desc.orientation = orientation;
  // The frame is only read; the wrapping image type is not const.
  handle->Tracking(const_cast<void*>(pixels), desc, flags);
  const uint32_t loaded = handle->loaded_models();
  if (((flags & kHandFlagGesture) && !(loaded & kHandFlagGesture)) ||
      ((flags & kHandFlagKeyPoints) && !(loaded & kHandFlagKeyPoints))) {
    return HS_E_MODEL_NOT_SET;
  }
  handle->WriteResult(flags, two_hand_delay, desc, result);
  return HS_OK;
}

int HS_ReleaseHandle(HandSDK* handle) {
  delete handle;
  return HS_OK;
}

}  // namespace hand
}  // namespace glint
