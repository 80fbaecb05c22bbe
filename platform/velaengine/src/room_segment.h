// The shared-memory room behind a channel: /dev/shm/vlb_<ns>_<env>_<hash of user and channel>.
// No broker: every member maps the same segment. Layout, all in one segment:
//   RoomHeader   magic, size, a robust process-shared mutex, the channel name, a "closed"
//                mark and the member table {state, uid, pid, pid start time, incarnation,
//                flags}, and the incarnations of the latest clean leaves; the table is
//                changed and read only under the mutex.
//   VideoSlot[8] per member two frame buffers (up to 1280x720 I420, packed) behind a
//                per-buffer sequence lock; the newest complete buffer wins and readers
//                never block the writer.
//   AudioRing[8] per member a ring of 10 ms audio frames (48 kHz mono PCM16), each
//                behind its own sequence lock; readers follow the writer and skip ahead
//                when they fall behind.
// The first joiner creates the segment 0600 and records it like the message queues; the
// last member out marks it closed and unlinks it; a joiner finding only dead members
// clears the table. A holder that died with the mutex locked leaves it to the next locker
// (EOWNERDEAD), which marks it consistent and goes on.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vela {

constexpr int kMaxMembers = 8;
constexpr int kMaxFrameWidth = 1280;
constexpr int kMaxFrameHeight = 720;
constexpr size_t kMaxFrameBytes = kMaxFrameWidth * kMaxFrameHeight * 3 / 2;
constexpr size_t kUidBytes = 128;
constexpr size_t kChannelBytes = 256;
constexpr int kAudioRate = 48000;
constexpr int kAudioFrameSamples = kAudioRate / 100;  // 10 ms, mono
constexpr int kAudioRingFrames = 16;
// Clean leaves the room remembers (the newest ones), so members polling later can tell a
// leave from a death even when the leaver has already exited.
constexpr int kLeftRecords = 32;
// A reader's position before its first read: it starts at the writer's newest frame.
constexpr uint64_t kAudioReadFromNewest = ~0ull;

// Member flags, as the member publishes them.
enum MemberFlag : uint32_t {
  kAudioMuted = 1u << 0,
  kVideoMuted = 1u << 1,
  kAudioEnabled = 1u << 2,
  kVideoEnabled = 1u << 3,
  kLocalAudioEnabled = 1u << 4,
  kLocalVideoEnabled = 1u << 5,
  kAudioMixing = 1u << 6,
};

struct FrameBuffer {
  std::atomic<uint32_t> lock;  // odd while the owner writes
  int32_t width;
  int32_t height;
  int32_t rotation;
  uint32_t sequence;  // the capturer's frame number
  uint32_t reserved;
  int64_t renderTimeMs;
  int64_t captureUs;  // CLOCK_MONOTONIC, shared by the processes of the machine
  alignas(64) uint8_t data[kMaxFrameBytes];  // Y, U, V packed (strides = width, width / 2)
};

struct VideoSlot {
  // (frames published << 1) | index of the newest complete buffer; 0 = none yet.
  alignas(64) std::atomic<uint64_t> latest;
  FrameBuffer buffers[2];
};

struct AudioRingFrame {
  std::atomic<uint32_t> lock;  // odd while the owner writes
  uint32_t reserved;
  uint64_t number;       // the owner's frame number, from 0
  int64_t captureUs;     // CLOCK_MONOTONIC
  int64_t renderTimeMs;  // milliseconds since the capturing engine was created
  int16_t samples[kAudioFrameSamples];
};

struct AudioRing {
  alignas(64) std::atomic<uint64_t> written;  // frames published since the owner joined
  AudioRingFrame frames[kAudioRingFrames];
};

struct MemberEntry {
  uint32_t inUse;
  int32_t pid;
  uint64_t pidStartTime;
  uint64_t incarnation;  // room-wide number of this join
  int64_t joinWallMs;
  std::atomic<uint32_t> flags;
  uint32_t reserved;
  char uid[kUidBytes];
};

struct RoomHeader {
  std::atomic<uint32_t> magic;
  uint32_t version;
  uint64_t segmentSize;
  pthread_mutex_t mutex;
  uint32_t closed;
  // Bumped (and waited on with a futex) at every join, leave, flag change and frame, so
  // members react at once instead of at their next poll.
  std::atomic<uint32_t> changeCount;
  uint64_t nextIncarnation;
  uint64_t leftCount;  // clean leaves so far; the newest are in leftIncarnations
  uint64_t leftIncarnations[kLeftRecords];
  char channel[kChannelBytes];
  MemberEntry members[kMaxMembers];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared atomics must be lock-free");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared atomics must be lock-free");

// CLOCK_MONOTONIC in microseconds: the capture stamps of frames in the room.
int64_t MonotonicUs();

// Bytes of one room segment (about 22 MB).
size_t RoomSegmentSize();
// Where the video slots and the audio rings start in a room segment (kMaxMembers of each,
// in member-table order).
size_t RoomVideoSlotsOffset();
size_t RoomAudioRingsOffset();
// "vlb_<ns>_<env>_<16 hex digits of the FNV-1a hash of the user id and the channel>" (each
// user of the machine has rooms of its own); empty for a name space with characters other
// than [A-Za-z0-9_-] or longer than 64.
std::string RoomName(const std::string& ns, int envMode, const std::string& channel);
// True when the process is gone, a zombie, or another process with the same pid.
bool IsProcessGone(int32_t pid, uint64_t startTime);
uint64_t ProcessStartTime(int32_t pid);

// A copy of one member, taken under the room mutex.
struct MemberSnapshot {
  int index;
  uint64_t incarnation;
  int32_t pid;
  uint64_t pidStartTime;
  uint32_t flags;
  std::string uid;
};

// A frame read out of a slot.
struct SlotFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rotation = 0;
  uint32_t sequence = 0;
  int64_t renderTimeMs = 0;
  int64_t captureUs = 0;      // CLOCK_MONOTONIC
  std::vector<uint8_t> data;  // packed I420
};

// An audio frame read out of a ring.
struct RingAudio {
  int64_t captureUs = 0;  // CLOCK_MONOTONIC
  int64_t renderTimeMs = 0;
  int16_t samples[kAudioFrameSamples];
};

class RoomSegment {
 public:
  enum Result {
    kOk = 0,
    kFull = -4,          // eight live members already
    kNoSpace = -5,       // /dev/shm cannot hold the segment
    kUnusable = -6,      // cannot be created, opened, mapped or locked
    kUidTaken = -7,      // a live member has this uid
    kOtherChannel = -8,  // the name is taken by another channel (hash clash)
  };

  RoomSegment() = default;
  ~RoomSegment();
  RoomSegment(const RoomSegment&) = delete;
  RoomSegment& operator=(const RoomSegment&) = delete;

  // Opens or creates the room and takes a member entry. One join per object.
  Result Join(const std::string& name,
              const std::string& channel,
              const std::string& uid,
              uint32_t flags);
  // Gives the entry back and records the leave as clean; the last live member closes and
  // unlinks the room.
  void Leave();
  // Whether the member of |incarnation| left by Leave (among the room's newest records).
  // False when not joined or the mutex cannot be taken.
  bool LeftCleanly(uint64_t incarnation);
  bool joined() const { return header_ != nullptr; }
  int index() const { return index_; }
  const std::string& name() const { return name_; }

  void SetFlags(uint32_t flags);
  // Every member in use (dead ones included). False when the mutex cannot be taken.
  bool Snapshot(std::vector<MemberSnapshot>* members);

  // The owner's frame: packed I420 planes of width x height (both even, at most 1280x720).
  bool Publish(int32_t width,
               int32_t height,
               int32_t rotation,
               uint32_t sequence,
               int64_t renderTimeMs,
               const uint8_t* packed);
  // Reads member |index|'s newest frame when newer than *lastCount (which it advances).
  bool ReadNewer(int index, uint64_t* lastCount, SlotFrame* out);

  // The owner's next 10 ms of audio, captured at captureUs (CLOCK_MONOTONIC).
  bool PublishAudio(const int16_t* samples, int64_t captureUs, int64_t renderTimeMs);
  // Reads member |index|'s frame number *next (then advances it). A reader more than two
  // frames behind skips to the newest but one, so it stays within 20 ms of the writer.
  bool ReadAudio(int index, uint64_t* next, RingAudio* out);

  // Waits at most timeoutMs for a change of the room after *seen (which it advances),
  // other than this member's own frames. Safe beside the other calls and against Leave on
  // another thread. False at once when not joined.
  bool WaitForChange(uint32_t* seen, int timeoutMs);
  // Counts a change, so that every member's WaitForChange (this member's too) returns now
  // or, when about to wait, at once. Nothing when not joined.
  void WakeWaiters();

 private:
  // How one attempt at joining goes on: to its next step, to a fresh attempt (the room was
  // going, or never finished by its creator), or to its end with |result|.
  struct JoinStep {
    enum Next { kGoOn, kRetry, kEnd };
    Next next;
    Result result;
    static JoinStep GoOn() { return {kGoOn, kOk}; }
    static JoinStep Retry() { return {kRetry, kUnusable}; }
    static JoinStep End(Result result) { return {kEnd, result}; }
  };
  // The segment file of one join attempt.
  struct RoomFile {
    std::string shmName;  // "/" + the room's name
    size_t size = 0;
    int fd = -1;
    bool created = false;  // by this attempt
  };

  // The steps of Join, with the map held exclusively.
  JoinStep JoinOnce(const std::string& name,
                    const std::string& channel,
                    const std::string& uid,
                    uint32_t flags,
                    RoomFile* file);
  // Creates the segment file (0600, sized) or opens an existing one of this user, sized.
  static JoinStep OpenRoomFile(RoomFile* file);
  // Maps the opened file (closing it) and sets up a new room's header, or waits for an
  // existing one's.
  static JoinStep MapRoom(const std::string& name,
                          const std::string& channel,
                          RoomFile* file,
                          RoomHeader** header);
  // Under the room's mutex: takes a free entry of the member table as this member's.
  JoinStep TakeMemberEntry(const std::string& channel,
                           const std::string& uid,
                           uint32_t flags,
                           int* index);
  // Under the mutex: whether this member may enter the room (open, of |channel|, |uid| not
  // taken), and the entry it takes.
  JoinStep AdmitMember(const std::string& channel, const std::string& uid, int* index);
  // Under the mutex: whether a live member has |uid|; a table of only dead members is
  // cleared, so the room starts afresh.
  bool LiveMemberHas(const std::string& uid);
  // Under the mutex: the first entry not in use or of a dead member; -1 when full.
  int FreeEntryIndex() const;
  // Under the mutex: writes this member into entry |index|, with its slot and ring reset.
  void FillEntry(int index, const std::string& uid, uint32_t flags);
  void Unmap();

  bool Lock();
  void Unlock();
  // Bumps the change count and wakes the members waiting for a change from |senders|
  // (member bits): a frame names its publisher, anything else every member.
  void NotifyChange(uint32_t senders = ~0u);
  static uint32_t MemberBit(int index) { return 1u << index; }
  VideoSlot* slot(int index) const;
  AudioRing* ring(int index) const;

  std::string name_;
  // Held shared while waiting for a change, exclusively while mapping or unmapping.
  std::shared_mutex mapLock_;
  RoomHeader* header_ = nullptr;
  size_t size_ = 0;
  int index_ = -1;
  uint64_t incarnation_ = 0;
  int lastWritten_ = 1;
  // Frames this member published, which its own WaitForChange looks past.
  std::atomic<uint32_t> ownFrames_{0};
};

}  // namespace vela
