// Test hooks of the loopback engine, for tests and demos only.
//
// Environment, read when an engine is created:
//   VELA_LB_NS          name space of the rooms, so parallel tests never meet ([A-Za-z0-9_-])
//   VELA_LB_VIDEO       "pattern" (default) or "file:<path>" (.y4m, or raw I420 .yuv)
//   VELA_LB_FPS         capture frame rate (default: the encoder configuration's)
//   VELA_LB_SIZE        capture size "WxH" (default: the encoder configuration's)
//   VELA_LB_DEVICES     path of a JSON file replacing the built-in device lists
//   VELA_LB_STRIDE_PAD  bytes added to every delivered plane's stride
#pragma once

#include "velartc/vela_engine.h"

extern "C" {

// Delivers the named event (any named event of the handler) with arguments taken from the
// JSON object's members, named as the event's parameters or, for records, as their fields,
// on the engine's event thread. 0, or -2 for an unknown event or arguments that do not
// parse.
VELA_API int VelaLoopback_InjectEvent(velartc::IVelaRtcEngine* engine,
                                      const char* name,
                                      const char* json);
// From now on the operation |op| (an engine operation's name, or "create",
// "audioDeviceManager", "videoDeviceManager") fails with |code| (null for the three named
// ones) without acting. Code 0 clears it. Applies to every engine of the process.
VELA_API void VelaLoopback_SetFailure(const char* op, int code);
// Treats |frame| as captured by the local camera: delivered to the local observer and
// published to the room when joined. Copied before the call returns.
VELA_API int VelaLoopback_PushLocalFrame(velartc::IVelaRtcEngine* engine,
                                         const velartc::VideoFrame* frame);
// Waits until every event posted so far and every pending frame has been delivered.
// 0, or -1 after timeoutMs.
VELA_API int VelaLoopback_WaitIdle(velartc::IVelaRtcEngine* engine, int timeoutMs);
// Calls the call log keeps at most: the newest, so an engine that lives through a whole
// lesson (a page that polls the mixing position, moves stickers) keeps a bounded log.
constexpr int kVelaLoopbackCallLogCalls = 4096;

// The JSON array of the calls made on the engine, [{"op":..,"args":[..],"result":..}],
// oldest first: every call, or the newest kVelaLoopbackCallLogCalls of them.
// Copies at most size - 1 bytes and a terminating zero; answers the full length.
VELA_API int VelaLoopback_CallLog(velartc::IVelaRtcEngine* engine, char* buffer, int size);

}  // extern "C"
