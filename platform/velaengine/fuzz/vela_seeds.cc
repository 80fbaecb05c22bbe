// vela_seeds DIR: writes the seeds of the engine's fuzzers, one folder per fuzzer under DIR.
// room_fuzzer: the fields of rooms that real members used (joined, published frames and
// audio, one left), read out of the segment; event_fuzzer: injected events of each kind of
// argument (texts, numbers, flags, records, lists).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/velaengine/fuzz/room_fields.h"
#include "platform/velaengine/src/room_segment.h"
#include "tests/support/fuzz_folder.h"

namespace {

using vela::RoomSegment;

// The room's fields after |members| members joined and each published |frames| frames and
// |audio| audio frames; with |oneLeaves| the second member leaves before the read.
std::string UsedRoom(int members, int frames, int audio, bool oneLeaves) {
  // The process id in the name keeps two runs at the same time in separate rooms. Within one run
  // each call builds the same name, so a call must have all its members out of the room before the
  // next one starts.
  const std::string name = vela::RoomName("seed" + std::to_string(getpid()), 0, "fuzz");
  std::vector<RoomSegment> room(members);
  const char* uids[] = {"host", "teacher", "student", "assistant"};
  for (int i = 0; i < members; ++i) {
    // A second member with the same uid is refused, so from the fifth member on a "2" is added: i
    // = 5 gives "teacher2". This yields eight different uids; a ninth would repeat "host2".
    const std::string uid = uids[i % 4] + std::string(i < 4 ? "" : "2");
    FUZZ_CHECK(room[i].Join(name, "fuzz", uid, vela::kVideoEnabled | vela::kAudioEnabled) ==
               RoomSegment::kOk);
  }
  // 4:2:0 layout: 64 * 48 = 3072 luma bytes and two chroma planes of 768, 4608 in all.
  std::vector<uint8_t> picture(64 * 48 * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<uint8_t>(i * 3);
  int16_t samples[vela::kAudioFrameSamples];
  for (int i = 0; i < vela::kAudioFrameSamples; ++i)
    samples[i] = static_cast<int16_t>(i * 11);
  // Sequences start at 1. With three frames the calls pass 90 * f as 0, 90, 180 and 33 * f as 0,
  // 33, 66, so the frame headers differ although the pixels stay the same.
  for (int i = 0; i < members; ++i) {
    for (int f = 0; f < frames; ++f)
      FUZZ_CHECK(room[i].Publish(64, 48, 90 * f, f + 1, 33 * f, picture.data()));
    for (int a = 0; a < audio; ++a)
      FUZZ_CHECK(room[i].PublishAudio(samples, vela::MonotonicUs(), 10 * a));
  }
  // Replaces the flags given at the join, so the first member's entry in the seed differs from the
  // others'.
  room[0].SetFlags(vela::kAudioMuted | vela::kVideoEnabled);
  // Must come before the read, so that the seed holds what a leave changes in the segment. The
  // loop at the end calls Leave on this member again.
  if (oneLeaves && members > 1)
    room[1].Leave();
  // POSIX shared memory names start with a slash, which RoomName leaves out.
  const int fd = shm_open(("/" + name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  void* map = mmap(nullptr, vela::RoomSegmentSize(), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  FUZZ_CHECK(map != MAP_FAILED);
  // The fields are copied out in the order WriteFields puts them back, so the fuzzer restores each
  // byte to its own place. The string owns its bytes and outlives the mapping.
  const std::string fields = velafuzz::ReadFields(static_cast<const uint8_t*>(map));
  munmap(map, vela::RoomSegmentSize());
  for (RoomSegment& member : room)
    member.Leave();
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = fuzzsupport::SeedFolders(argc, argv, {"room_fuzzer", "event_fuzzer"});
  if (dir.empty())
    return 2;
  // Set before the first join, because room records go to the runtime folder.
  fuzzsupport::FuzzFolder runtime("vela_seeds");
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  const std::string rooms = dir + "/room_fuzzer";
  fuzzsupport::WriteWholeFile(rooms + "/two_members", UsedRoom(2, 1, 1, false));
  // Three frames are more than a slot's two buffers, and three audio frames more than a ring holds
  // make the newest overwrite the oldest.
  fuzzsupport::WriteWholeFile(rooms + "/both_buffers_ring_wrapped",
                              UsedRoom(2, 3, vela::kAudioRingFrames + 3, false));
  fuzzsupport::WriteWholeFile(rooms + "/one_left", UsedRoom(3, 2, 4, true));
  fuzzsupport::WriteWholeFile(rooms + "/full", UsedRoom(vela::kMaxMembers, 1, 2, false));

  const std::string events = dir + "/event_fuzzer";
  // Each text is the event's name, a newline and a JSON object whose members are named as the
  // event's parameters or its record's fields. An event without arguments ends right after the
  // newline.
  const struct {
    const char* name;
    const char* text;
  } injected[] = {
      {"joined", "OnUserJoined\n{\"uid\": \"teacher\", \"elapsed\": 5}"},
      {"log", "OnLogReport\n{\"log_type\": \"Mirun\", \"log_content\": \"{}\"}"},
      {"remote_video",
       "OnRemoteVideoStats\n{\"uid\": \"t\", \"e2eDelay\": -3, \"isScreen\": true}"},
      {"stream_add",
       "OnStreamAdd\n{\"streamId\": \"s\", \"userId\": \"t\", \"profileCount\": 2, "
       "\"profiles\": [{\"fps\": 30}, {\"width\": 1280}]}"},
      {"volumes",
       "OnAudioVolumeIndication\n{\"speakers\": [{\"uid\": \"\", \"volume\": 3}, "
       "{\"uid\": \"t\", \"volume\": 200}], \"totalVolume\": 90}"},
      {"rtc_stats", "OnRtcStats\n{\"duration\": 4, \"txKBitRate\": 70000, \"cpuAppUsage\": 0.5}"},
      {"hands",
       "OnHandDetectResult\n{\"l\": 0.1, \"t\": 0.2, \"r\": 0.3, \"b\": 0.4, \"a\": 1, \"s\": 2, "
       "\"l1\": 0, \"t1\": 0, \"r1\": 1, \"b1\": 1, \"a1\": 0, \"s1\": 0, \"handCount\": 2}"},
      {"subscribed",
       "OnStreamSubscribed\n{\"stateCode\": 0, \"stream_id\": \"s\", \"videoIndex\": 1, "
       "\"subVideo\": true}"},
      {"no_arguments", "OnCameraReady\n"},
  };
  for (const auto& seed : injected)
    fuzzsupport::WriteWholeFile(events + "/" + seed.name, seed.text);
  return 0;
}
