// The room as another member may have left it: the input fills the header (all but its
// mutex), the member table, the slots' frame headers and the rings' frame headers of a
// live room, then this member reads it the way the engine does (the member table, every
// member's newest frame and audio, the clean-leave records) and a second member joins,
// publishes and leaves. Checked: no read past a field or the segment (the sanitizers), a
// frame never larger than a slot and of the size its header gives, uids within their
// field, and a member that joined can read back its own frame and audio.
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

constexpr char kChannel[] = "fuzz";

fuzzsupport::FuzzFolder& Runtime() {
  static fuzzsupport::FuzzFolder folder("vela_room_fuzz");
  return folder;
}

const std::string& Name() {
  static const std::string name = vela::RoomName("fz" + std::to_string(getpid()), 0, kChannel);
  return name;
}

void CheckFrame(const vela::SlotFrame& f) {
  FUZZ_CHECK(f.width > 0 && f.width <= vela::kMaxFrameWidth);
  FUZZ_CHECK(f.height > 0 && f.height <= vela::kMaxFrameHeight);
  FUZZ_CHECK(f.data.size() == static_cast<size_t>(f.width) * f.height * 3 / 2);
  FUZZ_CHECK(f.data.size() <= vela::kMaxFrameBytes);
}

// What the poll and audio threads read of every member.
void ReadAsMember(RoomSegment* room, uint64_t audioFrom) {
  std::vector<vela::MemberSnapshot> members;
  FUZZ_CHECK(room->Snapshot(&members));
  FUZZ_CHECK(members.size() <= static_cast<size_t>(vela::kMaxMembers));
  for (const vela::MemberSnapshot& m : members) {
    FUZZ_CHECK(m.index >= 0 && m.index < vela::kMaxMembers);
    FUZZ_CHECK(m.uid.size() <= vela::kUidBytes);
    FUZZ_CHECK(m.uid.find('\0') == std::string::npos);
    room->LeftCleanly(m.incarnation);
  }
  for (int i = -1; i <= vela::kMaxMembers; ++i) {
    uint64_t count = 0;
    vela::SlotFrame frame;
    if (room->ReadNewer(i, &count, &frame)) {
      CheckFrame(frame);
      FUZZ_CHECK(count != 0);
      FUZZ_CHECK(!room->ReadNewer(i, &count, &frame));  // nothing newer was published
    }
    for (uint64_t start : {vela::kAudioReadFromNewest, audioFrom}) {
      uint64_t next = start;
      vela::RingAudio audio;
      for (int n = 0; n < 3 && room->ReadAudio(i, &next, &audio); ++n) {
      }
    }
  }
}

// A member that joins the room as it stands must see its own frame and audio.
void JoinPublishAndLeave() {
  RoomSegment guest;
  if (guest.Join(Name(), kChannel, "guest", vela::kVideoEnabled) != RoomSegment::kOk)
    return;
  ReadAsMember(&guest, 0);
  std::vector<uint8_t> picture(16 * 16 * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<uint8_t>(i);
  for (uint32_t sequence = 1; sequence <= 2; ++sequence) {
    FUZZ_CHECK(guest.Publish(16, 16, 0, sequence, 0, picture.data()));
    uint64_t count = 0;
    vela::SlotFrame frame;
    FUZZ_CHECK(guest.ReadNewer(guest.index(), &count, &frame));
    FUZZ_CHECK(frame.sequence == sequence && frame.data == picture);
  }
  int16_t samples[vela::kAudioFrameSamples] = {};
  samples[0] = 7;
  for (int n = 0; n < vela::kAudioRingFrames + 2; ++n) {
    FUZZ_CHECK(guest.PublishAudio(samples, n, n));
    uint64_t next = vela::kAudioReadFromNewest;
    vela::RingAudio audio;
    FUZZ_CHECK(guest.ReadAudio(guest.index(), &next, &audio));
    FUZZ_CHECK(audio.samples[0] == 7 && audio.renderTimeMs == n);
  }
  guest.Leave();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Room records go to a private runtime folder.
  setenv("XDG_RUNTIME_DIR", Runtime().path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& name = Name();
  RoomSegment host;
  FUZZ_CHECK(host.Join(name, kChannel, "host", vela::kVideoEnabled) == RoomSegment::kOk);
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0);
  const size_t size_bytes = vela::RoomSegmentSize();
  void* map = mmap(nullptr, size_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  FUZZ_CHECK(map != MAP_FAILED);
  auto* segment = static_cast<uint8_t*>(map);
  velafuzz::WriteFields(segment, data, size);
  auto* header = static_cast<vela::RoomHeader*>(map);
  uint64_t audioFrom = 0;
  if (size >= sizeof(audioFrom))
    std::memcpy(&audioFrom, data + size - sizeof(audioFrom), sizeof(audioFrom));

  ReadAsMember(&host, audioFrom);
  // A joiner waits up to a second for an unfinished room and retries a closing one for a
  // while: both only sleep, so the joiner is spared them.
  header->magic.store(0x564c4231);  // "VLB1", as its creator finishes it
  header->closed = 0;
  JoinPublishAndLeave();

  host.Leave();
  munmap(map, size_bytes);
  shm_unlink(("/" + name).c_str());
  return 0;
}
