/*
 * Builds the table of sample events, each row pairing a call on the event handler with the JSON
 * members that must stand for it and the report text it leads to. MakeCases writes most rows out
 * in place and uses helpers for the two larger payloads. Those helpers come in pairs, Stats with
 * StatsMembers and RaiseStream with StreamMembers: one makes the call, the other the expected
 * JSON, and nothing but the tests ties them together, so a value changed in one must be changed in
 * the other. EngineEventCases builds the table on first use and then hands out the same one.
 */
#include "platform/velaengine/tests/engine_event_cases.h"

namespace velatest {

namespace {

using H = velartc::IVelaRtcEngineEventHandler;
// The kind belongs to the member and not to the sample value: txKBitRate is kInt though one sample
// is 65535, and speakerNumber is kUInt though its sample is just 2.
constexpr WireKind kInt = WireKind::kInt;
constexpr WireKind kUInt = WireKind::kUInt;
// The text of a real is that of a double. A float sample is widened first, so 0.1f is expected as
// 0.10000000149011612, while 0.25, 0.75 and 1.5 are exact in binary and stay short.
constexpr WireKind kReal = WireKind::kReal;
// The value of a text member includes its JSON quotes, which is why the rows use raw strings:
// R"("room")" is the six characters "room" with the quotes.
constexpr WireKind kText = WireKind::kText;
constexpr WireKind kBool = WireKind::kBool;
// An array member has the whole array as its value, in one compact text, with no separate entries
// for the objects inside.
constexpr WireKind kArray = WireKind::kArray;

// The arguments are the two values that differ between the events sharing this payload:
// OnLeaveChannel uses 3000000000 and 65535, OnRtcStats uses 61 and 1. The other fields are the
// same for both.
velartc::RtcStats Stats(uint32_t duration, uint16_t first_rate) {
  // The braces zero every field first, so one not set below has a known value instead of whatever
  // was on the stack.
  velartc::RtcStats s{};
  s.duration = duration;
  // 4294967295 is the largest unsigned 32-bit value and 2147483648 the first one past the signed
  // range. Taken as signed they would turn into -1 and -2147483648, so a wrong sign cannot go
  // unnoticed.
  s.txBytes = 4294967295u;
  s.rxBytes = 2147483648u;
  s.txKBitRate = first_rate;
  // The rates from here on are 2, 3, 4, 5 and 6, all different, so two members swapped on the way
  // show up as wrong values.
  s.rxKBitRate = 2;
  s.rxAudioKBitRate = 3;
  s.txAudioKBitRate = 4;
  s.rxVideoKBitRate = 5;
  s.txVideoKBitRate = 6;
  s.userCount = 9;  // not carried
  s.cpuAppUsage = 0.25;
  s.cpuTotalUsage = 1.5;
  // Like userCount, this has no entry in StatsMembers, so the 7 is not part of the expected JSON.
  s.lastmileDelay = 7;
  return s;
}

// The expected JSON for Stats. The two arguments must be the decimal texts of the numbers given to
// Stats, for example "61" and "1" for Stats(61, 1); the other nine members repeat its fixed
// values. WireMember keeps bare pointers and the table lives until the program ends, so pass
// string literals and never the text of a temporary string.
std::vector<WireMember> StatsMembers(const char* duration, const char* first_rate) {
  return {{"duration", kUInt, duration},    {"txBytes", kUInt, "4294967295"},
          {"rxBytes", kUInt, "2147483648"}, {"txKBitRate", kInt, first_rate},
          {"rxKBitRate", kInt, "2"},        {"rxAudioKBitRate", kInt, "3"},
          {"txAudioKBitRate", kInt, "4"},   {"rxVideoKBitRate", kInt, "5"},
          {"txVideoKBitRate", kInt, "6"},   {"cpuAppUsage", kReal, "0.25"},
          {"cpuTotalUsage", kReal, "1.5"}};
}

// A stream of |user| with |count| profiles from a fixed list.
void RaiseStream(H& h, bool add, const char* user, int32_t count) {
  // Both profiles are always filled in, and count alone decides how many the stream has. It must
  // not exceed 2, the size of this array. The array lives only for the length of the call, so a
  // handler has to copy what it wants to keep.
  velartc::StreamProfile profiles[2];
  profiles[0].width = 1280;
  profiles[0].height = 720;
  profiles[0].fps = 30;
  // Above the signed maximum of 2147483647, while scaleMode below is -1, so one object checks an
  // unsigned and a signed member at the limits of their signs.
  profiles[0].maxSendKbps = 3000000000u;
  profiles[0].scaleMode = -1;
  // Every field differs from the first profile, so a receiver that repeats one profile or changes
  // their order is caught.
  profiles[1].width = 320;
  profiles[1].height = 180;
  profiles[1].fps = 7;
  profiles[1].maxSendKbps = 150;
  profiles[1].scaleMode = 2;
  // Filled in by position. The flags true, false, true are isScreen, hasVideo and hasAudio as
  // StreamMembers expects them; with the middle one different, exchanging it with a neighbour
  // changes the result.
  velartc::StreamInfo info{"stream-1", user, true, false, true, profiles, count};
  if (add)
    h.OnStreamAdd(info);
  else
    h.OnStreamRemove(info);
}

// Matches a count of 1. The keys are in alphabetical order because jsoncpp keeps object members
// sorted by name; a new field has to be put in at its sorted place.
const char kOneProfile[] =
    R"([{"fps":30,"height":720,"maxSendKbps":3000000000,"scaleMode":-1,"width":1280}])";
// Matches a count of 2. The compiler joins the two raw strings into one text, and the comma ending
// the first piece is the one between the array's objects.
const char kTwoProfiles[] =
    R"([{"fps":30,"height":720,"maxSendKbps":3000000000,"scaleMode":-1,"width":1280},)"
    R"({"fps":7,"height":180,"maxSendKbps":150,"scaleMode":2,"width":320}])";

// All three arguments are finished JSON text. The user therefore comes with its quotes, R"("t8")",
// where RaiseStream takes the bare "t8" for the same event, and count has to agree with both the
// number given to RaiseStream and the profiles text.
std::vector<WireMember> StreamMembers(const char* user, const char* count, const char* profiles) {
  return {{"streamId", kText, R"("stream-1")"}, {"userId", kText, user},
          {"isScreen", kBool, "true"},          {"hasVideo", kBool, "false"},
          {"hasAudio", kBool, "true"},          {"profileCount", kInt, count},
          {"profiles", kArray, profiles}};
}

// Each row gives the event name, the sample call, the expected members and the report. The last
// has three forms: nullptr when nothing is reported, "" when a report goes out with no text of its
// own, and otherwise the exact text, including the leading space in " channel=room uid=u1". An
// empty member list is not an empty object: it stands for an event whose payload is the JSON null.
std::vector<EngineEventCase> MakeCases() {
  return {
      {"OnJoinChannelSuccess",
       [](H& h) { h.OnJoinChannelSuccess("room", "u1", -5); },
       {{"channel", kText, R"("room")"}, {"uid", kText, R"("u1")"}, {"elapsed", kInt, "-5"}},
       " channel=room uid=u1"},
      {"OnRejoinChannelSuccess",
       [](H& h) { h.OnRejoinChannelSuccess("room2", "u2", 7); },
       {{"channel", kText, R"("room2")"}, {"uid", kText, R"("u2")"}, {"elapsed", kInt, "7"}},
       " channel=room2 uid=u2"},
      {"OnWarning", [](H& h) { h.OnWarning(-104); }, {{"warn", kInt, "-104"}}, " err=-104"},
      {"OnError", [](H& h) { h.OnError(17); }, {{"err", kInt, "17"}}, " err=17"},
      {"OnAudioQuality",
       [](H& h) { h.OnAudioQuality("u3", 4, 65535, 3); },
       {{"uid", kText, R"("u3")"},
        {"quality", kInt, "4"},
        {"delay", kInt, "65535"},
        {"lost", kInt, "3"}},
       nullptr},
      {"OnAudioVolumeIndication",
       [](H& h) {
         // The volume 4000000000 lies above the signed range while totalVolume is negative, so
         // both signs are checked in one event. The 2 passed as the count has to match this array,
         // which is gone once the call returns.
         const velartc::SpeakerVolume speakers[] = {{"a", 4000000000u}, {"b", 9}};
         h.OnAudioVolumeIndication(speakers, 2, -77);
       },
       {{"speakers", kArray, R"([{"uid":"a","volume":4000000000},{"uid":"b","volume":9}])"},
        {"speakerNumber", kUInt, "2"},
        {"totalVolume", kInt, "-77"}},
       nullptr},
      {"OnLeaveChannel", [](H& h) { h.OnLeaveChannel(Stats(3000000000u, 65535)); },
       StatsMembers("3000000000", "65535"), ""},
      {"OnRtcStats", [](H& h) { h.OnRtcStats(Stats(61, 1)); }, StatsMembers("61", "1"), nullptr},
      {"OnAudioDeviceStateChanged",
       [](H& h) { h.OnAudioDeviceStateChanged("mic-1", 0, 2); },
       {{"deviceId", kText, R"("mic-1")"}, {"deviceType", kInt, "0"}, {"deviceState", kInt, "2"}},
       "mic-1"},
      {"OnAudioMixingFinished", [](H& h) { h.OnAudioMixingFinished(); }, {}, ""},
      {"OnRemoteAudioMixingBegin", [](H& h) { h.OnRemoteAudioMixingBegin(); }, {}, ""},
      {"OnRemoteAudioMixingEnd", [](H& h) { h.OnRemoteAudioMixingEnd(); }, {}, ""},
      {"OnAudioEffectFinished",
       [](H& h) { h.OnAudioEffectFinished(3); },
       {{"soundId", kInt, "3"}},
       ""},
      {"OnNetworkQuality",
       [](H& h) { h.OnNetworkQuality("u4", 1, 6); },
       {{"uid", kText, R"("u4")"}, {"txQuality", kInt, "1"}, {"rxQuality", kInt, "6"}},
       nullptr},
      {"OnLastmileQuality",
       [](H& h) { h.OnLastmileQuality(2); },
       {{"quality", kInt, "2"}},
       nullptr},
      {"OnUserJoined",
       [](H& h) { h.OnUserJoined("t1", 120); },
       {{"uid", kText, R"("t1")"}, {"elapsed", kInt, "120"}},
       "t1"},
      {"OnUserOffline",
       [](H& h) { h.OnUserOffline("t1", 1); },
       {{"uid", kText, R"("t1")"}, {"reason", kInt, "1"}},
       "t1"},
      {"OnUserMuteAudio",
       [](H& h) { h.OnUserMuteAudio("t1", true); },
       {{"uid", kText, R"("t1")"}, {"muted", kBool, "true"}},
       "t1"},
      {"OnUserEnableAudio",
       [](H& h) { h.OnUserEnableAudio("t1", false); },
       {{"uid", kText, R"("t1")"}, {"enabled", kBool, "false"}},
       "t1 enabled:0"},
      {"OnUserEnableLocalAudio",
       [](H& h) { h.OnUserEnableLocalAudio("t1", true); },
       {{"uid", kText, R"("t1")"}, {"enabled", kBool, "true"}},
       "t1 enabled:1"},
      {"OnApiCallExecuted",
       [](H& h) { h.OnApiCallExecuted(-2, "joinChannel", "refused"); },
       {{"err", kInt, "-2"}, {"api", kText, R"("joinChannel")"}, {"result", kText, R"("refused")"}},
       nullptr},
      {"OnLocalAudioStats",
       [](H& h) {
         // Four values go in but three members are expected: the 2 in third place has none. The
         // loss rate is a float that is not exact in binary, hence its long text after widening to
         // double.
         h.OnLocalAudioStats({0.1f, 48, 2, 2000});
       },
       {{"audioLossRate", kReal, "0.10000000149011612"},
        {"sendKBitrate", kInt, "48"},
        {"statsInterval", kInt, "2000"}},
       nullptr},
      {"OnRemoteAudioStats",
       [](H& h) {
         // Eight values against seven members: the 5 just before the interval has none. All the
         // numbers differ, so a value read from a neighbouring field shows.
         h.OnRemoteAudioStats({"t2", 0.75f, 64, 3, 120, 250, 5, 2000});
       },
       {{"uid", kText, R"("t2")"},
        {"audioLossRate", kReal, "0.75"},
        {"receivedKBitrate", kInt, "64"},
        {"stallCount", kInt, "3"},
        {"stallDuration", kInt, "120"},
        {"e2eDelay", kUInt, "250"},
        {"statsInterval", kInt, "2000"}},
       nullptr},
      {"OnConnectionLost", [](H& h) { h.OnConnectionLost(); }, {}, ""},
      {"OnConnectionInterrupted", [](H& h) { h.OnConnectionInterrupted(); }, {}, ""},
      {"OnConnectionBanned", [](H& h) { h.OnConnectionBanned(); }, {}, ""},
      {"OnRefreshRecordingServiceStatus",
       [](H& h) { h.OnRefreshRecordingServiceStatus(1); },
       {{"status", kInt, "1"}},
       ""},
      {"OnStreamMessage",
       [](H& h) { h.OnStreamMessage("t3", 4, "hello", 5); },
       {{"uid", kText, R"("t3")"},
        {"streamId", kInt, "4"},
        {"data", kText, R"("hello")"},
        {"length", kUInt, "5"}},
       nullptr},
      {"OnStreamMessageError",
       [](H& h) { h.OnStreamMessageError("t3", 4, -1, 2, 3); },
       {{"uid", kText, R"("t3")"},
        {"streamId", kInt, "4"},
        {"code", kInt, "-1"},
        {"missed", kInt, "2"},
        {"cached", kInt, "3"}},
       nullptr},
      {"OnMediaEngineLoadSuccess", [](H& h) { h.OnMediaEngineLoadSuccess(); }, {}, ""},
      {"OnMediaEngineStartCallSuccess", [](H& h) { h.OnMediaEngineStartCallSuccess(); }, {}, ""},
      {"OnRequestToken", [](H& h) { h.OnRequestToken(); }, {}, ""},
      {"OnFirstLocalAudioFrame",
       [](H& h) { h.OnFirstLocalAudioFrame(40); },
       {{"elapsed", kInt, "40"}},
       ""},
      {"OnFirstRemoteAudioFrame",
       [](H& h) { h.OnFirstRemoteAudioFrame("t4", 41); },
       {{"uid", kText, R"("t4")"}, {"elapsed", kInt, "41"}},
       "t4"},
      {"OnActiveSpeaker", [](H& h) { h.OnActiveSpeaker("t5"); }, {{"uid", kText, R"("t5")"}}, "t5"},
      {"OnClientRoleChanged",
       [](H& h) { h.OnClientRoleChanged(1, 2); },
       {{"oldRole", kInt, "1"}, {"newRole", kInt, "2"}},
       ""},
      {"OnAudioDeviceVolumeChanged",
       [](H& h) { h.OnAudioDeviceVolumeChanged(1, 80, true); },
       {{"deviceType", kInt, "1"}, {"volume", kInt, "80"}, {"muted", kBool, "true"}},
       nullptr},
      {"OnStreamPublished",
       [](H& h) { h.OnStreamPublished("rtmp://a", 0); },
       {{"url", kText, R"("rtmp://a")"}, {"error", kInt, "0"}},
       ""},
      {"OnStreamUnpublished",
       [](H& h) { h.OnStreamUnpublished("rtmp://a"); },
       {{"url", kText, R"("rtmp://a")"}},
       ""},
      {"OnTranscodingUpdated", [](H& h) { h.OnTranscodingUpdated(); }, {}, ""},
      {"OnPublishingRequestAnswered",
       [](H& h) { h.OnPublishingRequestAnswered("own", 1, -3); },
       {{"owner", kText, R"("own")"}, {"response", kInt, "1"}, {"error", kInt, "-3"}},
       nullptr},
      {"OnPublishingRequestReceived",
       [](H& h) { h.OnPublishingRequestReceived("t6"); },
       {{"uid", kText, R"("t6")"}},
       nullptr},
      {"OnUnpublishingRequestReceived",
       [](H& h) { h.OnUnpublishingRequestReceived("own2"); },
       {{"owner", kText, R"("own2")"}},
       nullptr},
      {"OnStreamInjectedStatus",
       [](H& h) { h.OnStreamInjectedStatus("rtmp://b", "t7", 3); },
       {{"url", kText, R"("rtmp://b")"}, {"uid", kText, R"("t7")"}, {"status", kInt, "3"}},
       nullptr},
      {"OnLogReport",
       [](H& h) { h.OnLogReport("Mirun", "abc"); },
       {{"log_type", kText, R"("Mirun")"}, {"log_content", kText, R"("abc")"}},
       nullptr},
      {"OnStreamRemove", [](H& h) { RaiseStream(h, false, "t8", 1); },
       StreamMembers(R"("t8")", "1", kOneProfile), nullptr},
      {"OnStreamAdd", [](H& h) { RaiseStream(h, true, "t9", 2); },
       StreamMembers(R"("t9")", "2", kTwoProfiles), nullptr},
      {"OnStreamSubscribed",
       [](H& h) {
         // The flags are opposites, so exchanging them is noticed. The three fields become members
         // beside stateCode and stream_id instead of an object of their own. Note the key
         // stream_id, used here and for OnStreamPublishSucceed, where the other stream events
         // write streamId.
         velartc::StreamSubscription subscription;
         subscription.subVideo = false;
         subscription.subAudio = true;
         subscription.videoIndex = 2;
         h.OnStreamSubscribed(-3, "s1", subscription);
       },
       {{"stateCode", kInt, "-3"},
        {"stream_id", kText, R"("s1")"},
        {"subVideo", kBool, "false"},
        {"subAudio", kBool, "true"},
        {"videoIndex", kInt, "2"}},
       nullptr},
      {"OnStreamPublishSucceed",
       [](H& h) { h.OnStreamPublishSucceed("s2"); },
       {{"stream_id", kText, R"("s2")"}},
       nullptr},
      {"OnAudioRouteChanged",
       [](H& h) { h.OnAudioRouteChanged(5); },
       {{"routing", kInt, "5"}},
       nullptr},
      {"OnCustomMessage",
       [](H& h) { h.OnCustomMessage("hi there"); },
       {{"message", kText, R"("hi there")"}},
       nullptr},
      {"OnConnectionStateChanged",
       [](H& h) { h.OnConnectionStateChanged(3, 0); },
       {{"state", kInt, "3"}, {"reason", kInt, "0"}},
       "3"},
      {"OnMessageReceived",
       [](H& h) { h.OnMessageReceived("t10", "msg"); },
       {{"uid", kText, R"("t10")"}, {"message", kText, R"("msg")"}},
       nullptr},
      {"OnMessageSendResult",
       [](H& h) { h.OnMessageSendResult(4000000000u, -7); },
       {{"msgid", kUInt, "4000000000"}, {"error", kInt, "-7"}},
       nullptr},
      {"OnTranscodingError",
       [](H& h) { h.OnTranscodingError("rtmp://c", 2); },
       {{"url", kText, R"("rtmp://c")"}, {"error", kInt, "2"}},
       nullptr},
      {"OnProviderEvent",
       [](H& h) { h.OnProviderEvent(9, "up", "switch"); },
       {{"event", kInt, "9"}, {"direction", kText, R"("up")"}, {"message", kText, R"("switch")"}},
       nullptr},
      {"OnVideoDeviceStateChanged",
       [](H& h) { h.OnVideoDeviceStateChanged("cam-1", 3, 1); },
       {{"deviceId", kText, R"("cam-1")"}, {"deviceType", kInt, "3"}, {"deviceState", kInt, "1"}},
       "cam-1"},
      {"OnLocalAudioStateChanged",
       [](H& h) { h.OnLocalAudioStateChanged(1, 0); },
       {{"localAudioState", kInt, "1"}, {"error", kInt, "0"}},
       nullptr},
      {"OnLocalVideoStateChanged",
       [](H& h) { h.OnLocalVideoStateChanged(3, 4); },
       {{"localVideoState", kInt, "3"}, {"error", kInt, "4"}},
       nullptr},
      {"OnFirstLocalVideoFrame",
       [](H& h) { h.OnFirstLocalVideoFrame(640, 360, 50); },
       {{"width", kInt, "640"}, {"height", kInt, "360"}, {"elapsed", kInt, "50"}},
       ""},
      {"OnFirstLocalScreenFrame",
       [](H& h) { h.OnFirstLocalScreenFrame(1920, 1080, 51); },
       {{"width", kInt, "1920"}, {"height", kInt, "1080"}, {"elapsed", kInt, "51"}},
       ""},
      {"OnFirstRemoteVideoDecoded",
       [](H& h) { h.OnFirstRemoteVideoDecoded("t11", 320, 180, 52); },
       {{"uid", kText, R"("t11")"},
        {"width", kInt, "320"},
        {"height", kInt, "180"},
        {"elapsed", kInt, "52"}},
       ""},
      {"OnVideoSizeChanged",
       [](H& h) { h.OnVideoSizeChanged("t11", 640, 480, 90); },
       {{"uid", kText, R"("t11")"},
        {"width", kInt, "640"},
        {"height", kInt, "480"},
        {"rotation", kInt, "90"}},
       "t11"},
      {"OnFirstRemoteVideoFrame",
       [](H& h) { h.OnFirstRemoteVideoFrame("t11", 320, 180, 53); },
       {{"uid", kText, R"("t11")"},
        {"width", kInt, "320"},
        {"height", kInt, "180"},
        {"elapsed", kInt, "53"}},
       "t11"},
      {"OnFirstRemoteScreenFrame",
       [](H& h) { h.OnFirstRemoteScreenFrame("t12", 1280, 720, 54); },
       {{"uid", kText, R"("t12")"},
        {"width", kInt, "1280"},
        {"height", kInt, "720"},
        {"elapsed", kInt, "54"}},
       "t12"},
      {"OnUserMuteVideo",
       [](H& h) { h.OnUserMuteVideo("t11", false); },
       {{"uid", kText, R"("t11")"}, {"muted", kBool, "false"}},
       "t11"},
      {"OnUserEnableVideo",
       [](H& h) { h.OnUserEnableVideo("t11", true); },
       {{"uid", kText, R"("t11")"}, {"enabled", kBool, "true"}},
       "t11"},
      {"OnUserEnableLocalVideo",
       [](H& h) { h.OnUserEnableLocalVideo("t11", false); },
       {{"uid", kText, R"("t11")"}, {"enabled", kBool, "false"}},
       "t11"},
      {"OnLocalVideoStats",
       [](H& h) {
         // Filled in by position, so a field added to the struct shifts the values after it. Seven
         // of the twelve are expected in the JSON, from 300 to 2000; the leading 1 and 2 and the
         // closing 640, 360 and 99 have no member.
         h.OnLocalVideoStats({1, 2, 300, 15, 14, 13, 400, 16, 2000, 640, 360, 99});
       },
       {{"sentKBitrate", kInt, "300"},
        {"sentFrameRate", kInt, "15"},
        {"encoderOutputFrameRate", kInt, "14"},
        {"rendererOutputFrameRate", kInt, "13"},
        {"targetKBitrate", kInt, "400"},
        {"targetFrameRate", kInt, "16"},
        {"statsInterval", kInt, "2000"}},
       nullptr},
      {"OnRemoteVideoStats",
       [](H& h) {
         // Here the size is carried, unlike in the local statistics. Of the fourteen values, the 1
         // after the flag and the final 0 have no member; the rest appear in the order of the
         // struct.
         h.OnRemoteVideoStats({"t13", 640, 360, 0.1f, 500, 24, 23, 2, 300, 150, true, 1, 2000, 0});
       },
       {{"uid", kText, R"("t13")"},
        {"width", kInt, "640"},
        {"height", kInt, "360"},
        {"videoLossRate", kReal, "0.10000000149011612"},
        {"receivedKBitrate", kInt, "500"},
        {"decoderOutputFrameRate", kInt, "24"},
        {"rendererOutputFrameRate", kInt, "23"},
        {"stallCount", kInt, "2"},
        {"stallDuration", kInt, "300"},
        {"e2eDelay", kUInt, "150"},
        {"isScreen", kBool, "true"},
        {"statsInterval", kInt, "2000"}},
       nullptr},
      {"OnCameraReady", [](H& h) { h.OnCameraReady(); }, {}, ""},
      {"OnCameraFocusAreaChanged",
       [](H& h) { h.OnCameraFocusAreaChanged(1, -2, 3, 4); },
       {{"x", kInt, "1"}, {"y", kInt, "-2"}, {"width", kInt, "3"}, {"height", kInt, "4"}},
       nullptr},
      {"OnVideoStopped", [](H& h) { h.OnVideoStopped(); }, {}, ""},
      {"OnRemoteAudioTransportStats",
       [](H& h) { h.OnRemoteAudioTransportStats("t14", 30, 1, 48); },
       {{"uid", kText, R"("t14")"},
        {"delay", kInt, "30"},
        {"lost", kInt, "1"},
        {"rxKBitRate", kInt, "48"}},
       nullptr},
      {"OnRemoteVideoTransportStats",
       [](H& h) { h.OnRemoteVideoTransportStats("t14", 40, 2, 900); },
       {{"uid", kText, R"("t14")"},
        {"delay", kInt, "40"},
        {"lost", kInt, "2"},
        {"rxKBitRate", kInt, "900"}},
       nullptr},
      {"OnRemoteVideoStateChanged",
       [](H& h) { h.OnRemoteVideoStateChanged("7", 2); },
       {{"uid", kText, R"("7")"}, {"state", kInt, "2"}},
       "7 state2"},
      {"OnRtcProviderSwitchStart", [](H& h) { h.OnRtcProviderSwitchStart(); }, {}, nullptr},
      {"OnRtcProviderSwitchSuccess", [](H& h) { h.OnRtcProviderSwitchSuccess(); }, {}, nullptr},
      {"OnRtcProviderSwitchError", [](H& h) { h.OnRtcProviderSwitchError(); }, {}, nullptr},
      {"OnRtcConfigureEngineFinished",
       [](H& h) { h.OnRtcConfigureEngineFinished(-1, "bad appid"); },
       {{"errorCode", kInt, "-1"}, {"reason", kText, R"("bad appid")"}},
       nullptr},
  };
}

}  // namespace

// The reference stays valid until the program ends, so callers may keep pointers to rows.
const std::vector<EngineEventCase>& EngineEventCases() {
  // A local static is built on the first call, once, even if several threads arrive together. That
  // also avoids any dependence on the order in which globals of different source files are
  // initialised.
  static const std::vector<EngineEventCase> cases = MakeCases();
  return cases;
}

}  // namespace velatest
