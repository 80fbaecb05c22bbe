// The requests that pagehost's forwarding wrapper sends to the extension "vela", as they
// travel: the method name and the arguments text in compact JSON (sorted keys, reals with a
// fraction, so every member's name and JSON type is in the text). pagehost's test checks that
// each operation sends exactly its row; the extension's test feeds each row to the method
// table and checks what reaches the engine, so both programs are held to one table.
//
// The rows run in this order against one extension: configured for renderer 7 first, a
// sticker with handle 1 present, the effect platform's list of panel "p" holding the effect
// of id "a" and effect id "ea", stopped last.
#pragma once

#include <string>

#include <json/json.h>

#include "ceflib/common/util/json_read.h"

namespace forwarded {

// |text| parsed (null when it does not parse), and a value as compact JSON.
inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  util::ParseJson(text, &value);
  return value;
}

inline std::string CompactJson(const Json::Value& value) {
  return util::JsonToCompactText(value);
}

enum class Answer {
  kRet,      // a method reply {"ret": ...}
  kData,     // a method reply {"data": ...}
  kSilent,   // no reply, no event
  kEvent,    // no reply; an event named like the method
  kUnknown,  // error code 1: the extension has no such method
};

struct Request {
  const char* method;
  const char* args;  // compact JSON as sent; "{}" without arguments
  Answer answer;
  // The answer's "ret" as compact JSON (kRet), or null when only its presence is checked.
  const char* ret;
  // The loopback engine's record of the call the request reached: its operation and the
  // start of its arguments as a compact JSON array; null when the operation leaves no
  // record there.
  const char* engine_op;
  const char* engine_args;
  // The event the request leads to, carrying the request's "callback_id"; null for none.
  const char* event;
};

inline constexpr char kInitLookHubText[] = "{\"host\" : \"https://h\",\n \"accessKey\": \"k\"}  ";

inline constexpr Request kRequests[] = {
    {"initialize", R"({"appId":"app"})", Answer::kRet, "0", nullptr, nullptr, nullptr},
    {"configureEngine", R"({"channel":"room","render_id":7,"token":"tok","uid":"student"})",
     Answer::kRet, "0", "configureEngine", R"(["tok","room","student",)", nullptr},
    {"setListener", "{}", Answer::kUnknown, nullptr, nullptr, nullptr, nullptr},
    {"enableVideo", "{}", Answer::kRet, "0", "enableVideo", "[]", nullptr},
    {"disableVideo", "{}", Answer::kRet, "0", "disableVideo", "[]", nullptr},
    {"enableAudio", "{}", Answer::kRet, "0", "enableAudio", "[]", nullptr},
    {"disableAudio", "{}", Answer::kRet, "0", "disableAudio", "[]", nullptr},
    {"startPreview", "{}", Answer::kRet, "0", "startPreview", "[]", nullptr},
    {"stopPreview", "{}", Answer::kRet, "0", "stopPreview", "[]", nullptr},
    {"startAudioRecordingDeviceTest", R"({"indicateInterval":5})", Answer::kRet, "0", nullptr,
     nullptr, nullptr},
    {"stopAudioRecordingDeviceTest", "{}", Answer::kRet, "0", nullptr, nullptr, nullptr},
    {"startEchoTestWithInterval", R"({"inerval":4})", Answer::kRet, "0",
     "startEchoTestWithInterval", "[4]", nullptr},
    {"stopEchoTest", "{}", Answer::kRet, "0", "stopEchoTest", "[]", nullptr},
    {"enableAudioVolumeIndication", R"({"interval":200,"smooth":3})", Answer::kRet, "0",
     "enableAudioVolumeIndication", "[200,3]", nullptr},
    {"setChannelProfile", R"({"profile":1})", Answer::kRet, "0", "setChannelProfile", "[1]",
     nullptr},
    {"renewToken", R"({"token":"tok2"})", Answer::kRet, nullptr, "renewToken", R"(["tok2"])",
     nullptr},
    {"setVideoProfile", R"({"profile":2,"swapWidthAndHeight":true})", Answer::kRet, "0",
     "setVideoProfile", "[2,true]", nullptr},
    {"setVideoEncoderConfiguration", R"({"fps":15,"height":360,"kBitrate":600,"width":640})",
     Answer::kRet, "0", "setVideoEncoderConfiguration", "[[640,360,15,600,", nullptr},
    {"setClientRole", R"({"role":1})", Answer::kRet, "0", "setClientRole", "[1]", nullptr},
    {"muteLocalAudioStream", R"({"mute":true})", Answer::kRet, "0", "muteLocalAudioStream",
     "[true]", nullptr},
    {"muteAllRemoteAudioStreams", R"({"mute":true})", Answer::kRet, "0",
     "muteAllRemoteAudioStreams", "[true]", nullptr},
    {"muteLocalVideoStream", R"({"mute":false})", Answer::kRet, "0", "muteLocalVideoStream",
     "[false]", nullptr},
    {"muteAllRemoteVideoStreams", R"({"mute":false})", Answer::kRet, "0",
     "muteAllRemoteVideoStreams", "[false]", nullptr},
    {"muteRemoteAudioStream", R"({"mute":true,"uid":"peer"})", Answer::kRet, nullptr,
     "muteRemoteAudioStream", R"(["peer",true])", nullptr},
    {"muteRemoteVideoStream", R"({"mute":false,"uid":"peer"})", Answer::kRet, nullptr,
     "muteRemoteVideoStream", R"(["peer",false])", nullptr},
    {"startAudioMixing", R"({"cycle":2,"filePath":"/no/m.wav","loopback":false,"replace":true})",
     Answer::kRet, nullptr, "startAudioMixing", R"(["/no/m.wav",false,true,2])", nullptr},
    {"stopAudioMixing", "{}", Answer::kRet, nullptr, "stopAudioMixing", "[]", nullptr},
    {"pauseAudioMixing", "{}", Answer::kRet, nullptr, "pauseAudioMixing", "[]", nullptr},
    {"resumeAudioMixing", "{}", Answer::kRet, nullptr, "resumeAudioMixing", "[]", nullptr},
    {"adjustAudioMixingVolume", R"({"volume":40})", Answer::kRet, nullptr,
     "adjustAudioMixingVolume", "[40]", nullptr},
    {"adjustAudioMixingPlayoutVolume", R"({"volume":41})", Answer::kRet, nullptr,
     "adjustAudioMixingPlayoutVolume", "[41]", nullptr},
    {"adjustAudioMixingPublishVolume", R"({"volume":42})", Answer::kRet, nullptr,
     "adjustAudioMixingPublishVolume", "[42]", nullptr},
    {"getAudioMixingDuration", "{}", Answer::kRet, nullptr, "getAudioMixingDuration", "[]",
     nullptr},
    {"getAudioMixingCurrentPosition", "{}", Answer::kRet, nullptr, "getAudioMixingCurrentPosition",
     "[]", nullptr},
    {"setAudioMixingPosition", R"({"position":1500})", Answer::kRet, nullptr,
     "setAudioMixingPosition", "[1500]", nullptr},
    // The device ids are those of the extension test's device lists: an unknown one answers -2.
    {"setAudioPlaybackDevice", R"({"deviceId":"s1"})", Answer::kRet, "0", nullptr, nullptr,
     nullptr},
    {"setAudioRecordingDevice", R"({"deviceId":"a2"})", Answer::kRet, "0", nullptr, nullptr,
     nullptr},
    {"setVideoDevice", R"({"deviceId":"c1"})", Answer::kRet, "0", nullptr, nullptr, nullptr},
    {"getAudioPlaybackDevices", "{}", Answer::kData, nullptr, nullptr, nullptr, nullptr},
    {"getAudioRecordingDevices", "{}", Answer::kData, nullptr, nullptr, nullptr, nullptr},
    {"setAudioPlaybackVolume", R"({"volume":66})", Answer::kRet, "0", nullptr, nullptr, nullptr},
    {"getAudioPlaybackVolume", "{}", Answer::kRet, "66", nullptr, nullptr, nullptr},
    {"setAudioRecordingVolume", R"({"volume":77})", Answer::kRet, "0", nullptr, nullptr, nullptr},
    // The page-reply requests.
    {"getAudioRecordingVolume", "{}", Answer::kRet, "77", nullptr, nullptr, nullptr},
    {"getVideoDevices", "{}", Answer::kData, nullptr, nullptr, nullptr, nullptr},
    {"getVersion", "{}", Answer::kRet, nullptr, nullptr, nullptr, nullptr},
    {"setLogFile", R"({"filePath":"/no/vela.log"})", Answer::kRet, nullptr, nullptr, nullptr,
     nullptr},
    {"setLogFileSize", R"({"size":1024})", Answer::kRet, nullptr, nullptr, nullptr, nullptr},
    {"setLogFilter", R"({"filter":15})", Answer::kRet, nullptr, nullptr, nullptr, nullptr},
    {"StartPlaybackDeviceTest", R"({"testAudioFilePath":"/no/t.wav"})", Answer::kRet, nullptr,
     nullptr, nullptr, nullptr},
    {"StopPlaybackDeviceTest", "{}", Answer::kRet, nullptr, nullptr, nullptr, nullptr},
    {"StartAudioDeviceLoopbackTest", R"({"indicationInterval":100})", Answer::kRet, "0", nullptr,
     nullptr, nullptr},
    {"StopAudioDeviceLoopbackTest", "{}", Answer::kRet, "0", nullptr, nullptr, nullptr},
    {"enableLocalAudio", R"({"enabled":false})", Answer::kRet, "0", "enableLocalAudio", "[false]",
     nullptr},
    {"enableLocalVideo", R"({"enabled":true})", Answer::kRet, "0", "enableLocalVideo", "[true]",
     nullptr},
    {"enableEffect", R"({"enabled":true})", Answer::kRet, "0", "enableEffect", "[true]", nullptr},
    {"setInitModulePath", R"({"effectModulePath":"/models"})", Answer::kRet, "0",
     "setInitModulePath", R"(["/models"])", nullptr},
    {"setEffectNodes", R"({"effectNodePaths":["a/b","c"]})", Answer::kRet, "0", "setEffectNodes",
     R"([["a/b","c"],2])", nullptr},
    {"addEffectNodes", R"({"effectNodePaths":["d"]})", Answer::kRet, "0", "addEffectNodes",
     R"([["d"],1])", nullptr},
    {"removeEffectNodes", R"({"effectNodePaths":["c"]})", Answer::kRet, "0", "removeEffectNodes",
     R"([["c"],1])", nullptr},
    // No nodes left: the list travels as null.
    {"setEffectNodes", R"({"effectNodePaths":null})", Answer::kRet, "0", "setEffectNodes", "[[],0]",
     nullptr},
    {"updateNode", R"({"effectNodePath":"n","nodeKey":"k","nodeValue":0.5})", Answer::kRet, "0",
     "updateNode", R"(["n","k",0.5])", nullptr},
    {"setColorFilter", R"({"resPath":"/f"})", Answer::kRet, "0", "setColorFilter", R"(["/f"])",
     nullptr},
    {"setColorFilterIntensity", R"({"intensity":0.75})", Answer::kRet, "0",
     "setColorFilterIntensity", "[0.75]", nullptr},
    {"startHandDetect", R"({"algo":1,"intervalMS":300})", Answer::kRet, "0", "startHandDetect",
     "[1,300]", nullptr},
    {"stopHandDetect", "{}", Answer::kRet, "0", "stopHandDetect", "[]", nullptr},
    {"infoStickerSetScale", R"({"ptrSticker":1,"xScale":2.5,"yScale":0.5})", Answer::kSilent,
     nullptr, "infoStickerSetScale", "[1,2.5,0.5]", nullptr},
    {"infoStickerSetPosition", R"({"ptrSticker":1,"x":0.25,"y":0.75})", Answer::kSilent, nullptr,
     "infoStickerSetPosition", "[1,0.25,0.75]", nullptr},
    {"infoStickerSetZOrder", R"({"ptrSticker":1,"zOrder":3})", Answer::kSilent, nullptr,
     "infoStickerSetZOrder", "[1,3]", nullptr},
    {"infoStickerSetRotation", R"({"angle":90.5,"ptrSticker":1})", Answer::kSilent, nullptr,
     "infoStickerSetRotation", "[1,90.5]", nullptr},
    {"infoStickerSetVisible", R"({"ptrSticker":1,"visible":false})", Answer::kSilent, nullptr,
     "infoStickerSetVisible", "[1,false]", nullptr},
    {"infoStickerGetBoundingBox", R"({"callback_id":21,"ptrSticker":1})", Answer::kEvent, nullptr,
     "infoStickerGetBoundingBox", "[1]", "infoStickerGetBoundingBox"},
    {"infoStickerGetScale", R"({"callback_id":22,"ptrSticker":1})", Answer::kEvent, nullptr,
     "infoStickerGetScale", "[1]", "infoStickerGetScale"},
    {"infoStickerGetPosition", R"({"callback_id":23,"ptrSticker":1})", Answer::kEvent, nullptr,
     "infoStickerGetPosition", "[1]", "infoStickerGetPosition"},
    {"infoStickerGetZOrder", R"({"callback_id":24,"ptrSticker":1})", Answer::kEvent, nullptr,
     "infoStickerGetZOrder", "[1]", "infoStickerGetZOrder"},
    {"infoStickerGetRotation", R"({"callback_id":25,"ptrSticker":1})", Answer::kEvent, nullptr,
     "infoStickerGetRotation", "[1]", "infoStickerGetRotation"},
    {"infoStickerRemove", R"({"ptrSticker":1})", Answer::kSilent, nullptr, "infoStickerRemove",
     "[1]", nullptr},
    {"InitLookHub", kInitLookHubText, Answer::kSilent, nullptr, nullptr, nullptr, nullptr},
    {"uniformFetchEffectList", R"({"callback_id":12,"panel":"p"})", Answer::kSilent, nullptr,
     nullptr, nullptr, "uniformFetchEffectListCallback"},
    {"FetchEffectResource", R"({"callback_id":13,"id":"a","panel":"p"})", Answer::kSilent, nullptr,
     nullptr, nullptr, "FetchResourceCallback"},
    {"FetchEffectResourceByEffectId", R"({"callback_id":14,"id":"ea","panel":"p"})",
     Answer::kSilent, nullptr, nullptr, nullptr, "FetchResourceCallback"},
    {"GetEffectListPaths", R"({"callback_id":15,"ids":["a","b"],"panel":"p"})", Answer::kSilent,
     nullptr, nullptr, nullptr, "GetEffectListPathsCallback"},
    {"GetEffectListPathsByEffectId", R"({"callback_id":16,"ids":null,"panel":"p"})",
     Answer::kSilent, nullptr, nullptr, nullptr, "GetEffectListPathsCallback"},
    {"infoStickerAdd", R"({"callback_id":8,"id":"ea","panel":"p"})", Answer::kEvent, nullptr,
     nullptr, nullptr, "infoStickerAdd"},
    {"joinChannel", "{}", Answer::kRet, "0", "joinChannel", nullptr, nullptr},
    {"leaveChannel", "{}", Answer::kRet, "0", "leaveChannel", "[]", nullptr},
    {"stopRtc", R"({"render_id":7})", Answer::kRet, "0", nullptr, nullptr, nullptr},
};

}  // namespace forwarded
