#include "platform/velaengine/src/room_segment.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "base/os/queue_registry.h"
#include "base/os/sys_path.h"

namespace vela {
namespace {

constexpr uint32_t kMagic = 0x564c4231;  // "VLB1"
constexpr uint32_t kVersion = 4;

size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool IsNameSpaceChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// A frame size a slot carries: positive, even (the chroma planes are exactly half the Y
// plane each way) and within a slot.
bool SlotFrameSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxFrameWidth && height <= kMaxFrameHeight &&
         width % 2 == 0 && height % 2 == 0;
}

// Waits for the creator of an existing room to size it, which it does right after making it;
// true once *st (from a first fstat of fd) shows |size|.
bool SizedByCreator(int fd, size_t size, struct stat* st) {
  for (int wait = 0; wait < 200 && static_cast<size_t>(st->st_size) != size; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (fstat(fd, st) != 0)
      break;
  }
  return static_cast<size_t>(st->st_size) == size;
}

// A new room's header: its robust process-shared mutex, layout and channel; the magic last,
// which tells joiners that it is ready.
void InitRoomHeader(RoomHeader* header, size_t size, const std::string& channel) {
  new (header) RoomHeader();
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&header->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  header->version = kVersion;
  header->segmentSize = size;
  std::memcpy(header->channel, channel.data(), channel.size());
  header->magic.store(kMagic, std::memory_order_release);
}

// Waits for an existing room's creator to finish its header; true when it did, with this
// layout.
bool RoomHeaderReady(const RoomHeader* header, size_t size) {
  bool ready = false;
  for (int wait = 0; wait < 200; ++wait) {
    if (header->magic.load(std::memory_order_acquire) == kMagic) {
      ready = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready && header->version == kVersion && header->segmentSize == size;
}

}  // namespace

int64_t MonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

size_t RoomVideoSlotsOffset() {
  return AlignUp(sizeof(RoomHeader), 64);
}

size_t RoomAudioRingsOffset() {
  return RoomVideoSlotsOffset() + sizeof(VideoSlot) * kMaxMembers;
}

size_t RoomSegmentSize() {
  return RoomAudioRingsOffset() + sizeof(AudioRing) * kMaxMembers;
}

std::string RoomName(const std::string& ns, int envMode, const std::string& channel) {
  if (ns.empty() || ns.size() > 64)
    return std::string();
  for (char c : ns) {
    if (!IsNameSpaceChar(c))
      return std::string();
  }
  // Rooms are private to their user (0600), and /dev/shm is shared by every user of the
  // machine: the user id goes into the name, so another user in the same channel has a
  // room of its own instead of holding ours.
  const std::string key = std::to_string(geteuid()) + '\0' + channel;
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return "vlb_" + ns + "_" + std::to_string(envMode) + "_" + hex;
}

uint64_t ProcessStartTime(int32_t pid) {
  std::string stat;
  if (pid <= 0 || !plat::ReadSysFile("/proc/" + std::to_string(pid) + "/stat", &stat))
    return 0;
  size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  std::string state;
  for (int i = 3; i <= 22; ++i) {
    if (!(rest >> field))
      return 0;
    if (i == 3)
      state = field;
  }
  if (state == "Z" || state == "X")
    return 0;  // ended, not yet reaped
  return std::strtoull(field.c_str(), nullptr, 10);
}

bool IsProcessGone(int32_t pid, uint64_t startTime) {
  if (pid <= 0)
    return true;
  if (kill(pid, 0) != 0 && errno == ESRCH)
    return true;
  uint64_t now = ProcessStartTime(pid);
  return now == 0 || now != startTime;
}

RoomSegment::~RoomSegment() {
  Leave();
}

VideoSlot* RoomSegment::slot(int index) const {
  auto* base = reinterpret_cast<uint8_t*>(header_) + RoomVideoSlotsOffset();
  return reinterpret_cast<VideoSlot*>(base) + index;
}

AudioRing* RoomSegment::ring(int index) const {
  auto* base = reinterpret_cast<uint8_t*>(header_) + RoomAudioRingsOffset();
  return reinterpret_cast<AudioRing*>(base) + index;
}

bool RoomSegment::Lock() {
  int rc = pthread_mutex_lock(&header_->mutex);
  if (rc == EOWNERDEAD) {
    // A member died holding the lock. Every change made under it is a single entry whose
    // inUse mark is written last, so the table is usable as it stands.
    pthread_mutex_consistent(&header_->mutex);
    return true;
  }
  return rc == 0;
}

void RoomSegment::Unlock() {
  pthread_mutex_unlock(&header_->mutex);
}

void RoomSegment::NotifyChange(uint32_t senders) {
  header_->changeCount.fetch_add(1, std::memory_order_release);
  // Shared between processes: the futex is not a private one. Each waiter takes every
  // member's bit but its own (WaitForChange), so a member's frames do not wake itself.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&header_->changeCount), FUTEX_WAKE_BITSET, INT_MAX,
          nullptr, nullptr, senders);
}

bool RoomSegment::WaitForChange(uint32_t* seen, int timeoutMs) {
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  if (!header_)
    return false;
  // The member's own frames count no change for it: they bump the count but are left out.
  uint32_t now = header_->changeCount.load(std::memory_order_acquire);
  if (now - ownFrames_.load(std::memory_order_acquire) == *seen) {
    // The bitset wait takes an absolute CLOCK_MONOTONIC deadline.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec++;
      deadline.tv_nsec -= 1000000000L;
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&header_->changeCount), FUTEX_WAIT_BITSET, now,
            &deadline, nullptr, FUTEX_BITSET_MATCH_ANY & ~MemberBit(index_));
    now = header_->changeCount.load(std::memory_order_acquire);
  }
  *seen = now - ownFrames_.load(std::memory_order_acquire);
  return true;
}

void RoomSegment::WakeWaiters() {
  std::shared_lock<std::shared_mutex> lock(mapLock_);
  if (header_)
    NotifyChange();
}

RoomSegment::Result RoomSegment::Join(const std::string& name,
                                      const std::string& channel,
                                      const std::string& uid,
                                      uint32_t flags) {
  if (header_ || !plat::IsRecordableQueueName(name) || uid.empty() || uid.size() >= kUidBytes ||
      channel.size() >= kChannelBytes)
    return kUnusable;
  std::unique_lock<std::shared_mutex> mapLock(mapLock_);
  RoomFile file;
  file.shmName = "/" + name;
  file.size = RoomSegmentSize();
  for (int attempt = 0; attempt < 20; ++attempt) {
    // A room being closed or replaced goes within moments: give its owner time to finish.
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * attempt, 20)));
    const JoinStep step = JoinOnce(name, channel, uid, flags, &file);
    if (step.next != JoinStep::kRetry)
      return step.result;
  }
  return kUnusable;
}

RoomSegment::JoinStep RoomSegment::JoinOnce(const std::string& name,
                                            const std::string& channel,
                                            const std::string& uid,
                                            uint32_t flags,
                                            RoomFile* file) {
  file->fd = -1;
  file->created = false;
  JoinStep step = OpenRoomFile(file);
  if (step.next != JoinStep::kGoOn)
    return step;
  RoomHeader* header = nullptr;
  step = MapRoom(name, channel, file, &header);
  if (step.next != JoinStep::kGoOn)
    return step;
  header_ = header;
  size_ = file->size;
  int index = -1;
  step = TakeMemberEntry(channel, uid, flags, &index);
  if (step.next != JoinStep::kGoOn)
    return step;
  name_ = name;
  index_ = index;
  incarnation_ = header->members[index].incarnation;
  if (!file->created)
    plat::RecordQueueCreator(name);  // the record names a live member
  return JoinStep::End(kOk);
}

RoomSegment::JoinStep RoomSegment::OpenRoomFile(RoomFile* file) {
  const char* shmName = file->shmName.c_str();
  file->fd = shm_open(shmName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file->fd >= 0) {
    file->created = true;
    if (!plat::SharedMemoryHasRoomFor(file->size)) {
      close(file->fd);
      shm_unlink(shmName);
      return JoinStep::End(kNoSpace);
    }
    if (ftruncate(file->fd, static_cast<off_t>(file->size)) != 0) {
      close(file->fd);
      shm_unlink(shmName);
      return JoinStep::End(kUnusable);
    }
    return JoinStep::GoOn();
  }
  if (errno != EEXIST)
    return JoinStep::End(kUnusable);
  file->fd = shm_open(shmName, O_RDWR | O_CLOEXEC, 0);
  if (file->fd < 0)
    return JoinStep::Retry();  // unlinked meanwhile by its last member: try again
  struct stat st;
  // Only a room of our own user, private to it, is trusted.
  if (fstat(file->fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(file->fd);
    return JoinStep::End(kUnusable);
  }
  if (!SizedByCreator(file->fd, file->size, &st)) {
    // Its creator died before sizing it (or it is of another layout): nobody can use
    // it, so it makes way for a fresh room.
    close(file->fd);
    shm_unlink(shmName);
    return JoinStep::Retry();
  }
  return JoinStep::GoOn();
}

RoomSegment::JoinStep RoomSegment::MapRoom(const std::string& name,
                                           const std::string& channel,
                                           RoomFile* file,
                                           RoomHeader** header) {
  void* map = mmap(nullptr, file->size, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd, 0);
  close(file->fd);
  if (map == MAP_FAILED) {
    if (file->created)
      shm_unlink(file->shmName.c_str());
    return JoinStep::End(kUnusable);
  }
  *header = static_cast<RoomHeader*>(map);
  if (file->created) {
    InitRoomHeader(*header, file->size, channel);
    plat::RecordQueueCreator(name);
    return JoinStep::GoOn();
  }
  if (!RoomHeaderReady(*header, file->size)) {
    // Never finished by its creator, or of another layout: replaced by a fresh room.
    munmap(map, file->size);
    shm_unlink(file->shmName.c_str());
    return JoinStep::Retry();
  }
  return JoinStep::GoOn();
}

RoomSegment::JoinStep RoomSegment::TakeMemberEntry(const std::string& channel,
                                                   const std::string& uid,
                                                   uint32_t flags,
                                                   int* index) {
  if (!Lock()) {
    Unmap();
    return JoinStep::End(kUnusable);
  }
  const JoinStep admitted = AdmitMember(channel, uid, index);
  if (admitted.next != JoinStep::kGoOn) {
    Unlock();
    Unmap();
    return admitted;
  }
  FillEntry(*index, uid, flags);
  Unlock();
  NotifyChange();
  return JoinStep::GoOn();
}

RoomSegment::JoinStep RoomSegment::AdmitMember(const std::string& channel,
                                               const std::string& uid,
                                               int* index) {
  if (header_->closed)
    return JoinStep::Retry();  // its last member is leaving; a fresh room takes its name
  if (std::strncmp(header_->channel, channel.c_str(), kChannelBytes) != 0)
    return JoinStep::End(kOtherChannel);
  if (LiveMemberHas(uid))
    return JoinStep::End(kUidTaken);
  *index = FreeEntryIndex();
  if (*index < 0)
    return JoinStep::End(kFull);
  return JoinStep::GoOn();
}

bool RoomSegment::LiveMemberHas(const std::string& uid) {
  int live = 0;
  int used = 0;
  for (MemberEntry& m : header_->members) {
    if (!m.inUse)
      continue;
    used++;
    if (IsProcessGone(m.pid, m.pidStartTime))
      continue;
    live++;
    if (std::strncmp(m.uid, uid.c_str(), kUidBytes) == 0)
      return true;
  }
  if (used > 0 && live == 0) {
    // Only dead members: start the room afresh.
    for (MemberEntry& m : header_->members)
      m.inUse = 0;
  }
  return false;
}

int RoomSegment::FreeEntryIndex() const {
  for (int i = 0; i < kMaxMembers; ++i) {
    const MemberEntry& m = header_->members[i];
    if (!m.inUse || IsProcessGone(m.pid, m.pidStartTime))
      return i;
  }
  return -1;
}

void RoomSegment::FillEntry(int index, const std::string& uid, uint32_t flags) {
  MemberEntry& entry = header_->members[index];
  entry.inUse = 0;
  entry.pid = getpid();
  entry.pidStartTime = ProcessStartTime(getpid());
  entry.incarnation = ++header_->nextIncarnation;
  entry.joinWallMs = WallMs();
  entry.flags.store(flags, std::memory_order_relaxed);
  std::memset(entry.uid, 0, kUidBytes);
  std::memcpy(entry.uid, uid.data(), uid.size());
  // The entry may be that of a member that died while writing a frame, whose sequence
  // lock then stayed odd: writing on from there would leave every later frame in that
  // buffer marked as being written, and readers would pass the whole slot by.
  VideoSlot* video = slot(index);
  video->latest.store(0, std::memory_order_relaxed);
  for (FrameBuffer& buffer : video->buffers)
    buffer.lock.store(0, std::memory_order_relaxed);
  AudioRing* audio = ring(index);
  audio->written.store(0, std::memory_order_relaxed);
  for (AudioRingFrame& frame : audio->frames)
    frame.lock.store(0, std::memory_order_relaxed);
  entry.inUse = 1;
}

void RoomSegment::Unmap() {
  munmap(header_, size_);
  header_ = nullptr;
}

void RoomSegment::Leave() {
  // A waiter in WaitForChange holds the map shared for up to its whole time-out: wake it
  // (the members see a change, which the leave is about to be) rather than wait it out.
  // Only Join and Leave change header_, and never beside each other.
  if (header_)
    NotifyChange();
  std::unique_lock<std::shared_mutex> mapLock(mapLock_);
  if (!header_)
    return;
  bool last = false;
  if (Lock()) {
    MemberEntry& entry = header_->members[index_];
    if (entry.inUse && entry.incarnation == incarnation_) {
      entry.inUse = 0;
      header_->leftIncarnations[header_->leftCount++ % kLeftRecords] = incarnation_;
    }
    last = true;
    for (MemberEntry& m : header_->members) {
      if (m.inUse && !IsProcessGone(m.pid, m.pidStartTime))
        last = false;
    }
    if (last)
      header_->closed = 1;
    Unlock();
    NotifyChange();
  }
  munmap(header_, size_);
  header_ = nullptr;
  index_ = -1;
  if (last)
    plat::RemoveRecordedQueue(name_);
}

bool RoomSegment::LeftCleanly(uint64_t incarnation) {
  if (!header_ || !Lock())
    return false;
  bool left = false;
  for (uint64_t recorded : header_->leftIncarnations)
    left = left || (recorded != 0 && recorded == incarnation);
  Unlock();
  return left;
}

void RoomSegment::SetFlags(uint32_t flags) {
  if (!header_)
    return;
  header_->members[index_].flags.store(flags, std::memory_order_release);
  NotifyChange();
}

bool RoomSegment::Snapshot(std::vector<MemberSnapshot>* members) {
  members->clear();
  if (!header_ || !Lock())
    return false;
  for (int i = 0; i < kMaxMembers; ++i) {
    const MemberEntry& m = header_->members[i];
    if (!m.inUse)
      continue;
    MemberSnapshot s;
    s.index = i;
    s.incarnation = m.incarnation;
    s.pid = m.pid;
    s.pidStartTime = m.pidStartTime;
    s.flags = m.flags.load(std::memory_order_acquire);
    s.uid.assign(m.uid, strnlen(m.uid, kUidBytes));
    members->push_back(std::move(s));
  }
  Unlock();
  return true;
}

bool RoomSegment::Publish(int32_t width,
                          int32_t height,
                          int32_t rotation,
                          uint32_t sequence,
                          int64_t renderTimeMs,
                          const uint8_t* packed) {
  if (!header_ || !SlotFrameSize(width, height))
    return false;
  VideoSlot* s = slot(index_);
  int b = lastWritten_ ^ 1;
  FrameBuffer& buf = s->buffers[b];
  buf.lock.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  std::atomic_thread_fence(std::memory_order_release);
  buf.width = width;
  buf.height = height;
  buf.rotation = rotation;
  buf.sequence = sequence;
  buf.renderTimeMs = renderTimeMs;
  buf.captureUs = MonotonicUs();
  std::memcpy(buf.data, packed, static_cast<size_t>(width) * height * 3 / 2);
  buf.lock.fetch_add(1, std::memory_order_release);  // even: complete
  uint64_t count = (s->latest.load(std::memory_order_relaxed) >> 1) + 1;
  s->latest.store((count << 1) | static_cast<uint64_t>(b), std::memory_order_release);
  lastWritten_ = b;
  ownFrames_.fetch_add(1, std::memory_order_release);
  NotifyChange(MemberBit(index_));
  return true;
}

bool RoomSegment::ReadNewer(int index, uint64_t* lastCount, SlotFrame* out) {
  if (!header_ || index < 0 || index >= kMaxMembers)
    return false;
  VideoSlot* s = slot(index);
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint64_t latest = s->latest.load(std::memory_order_acquire);
    uint64_t count = latest >> 1;
    if (count == 0 || count == *lastCount)
      return false;
    const FrameBuffer& buf = s->buffers[latest & 1];
    uint32_t before = buf.lock.load(std::memory_order_acquire);
    if (before & 1)
      continue;
    int32_t width = buf.width;
    int32_t height = buf.height;
    if (!SlotFrameSize(width, height))
      return false;  // not a size a member publishes: its planes would be read wrongly
    size_t bytes = static_cast<size_t>(width) * height * 3 / 2;
    out->width = width;
    out->height = height;
    out->rotation = buf.rotation;
    out->sequence = buf.sequence;
    out->renderTimeMs = buf.renderTimeMs;
    out->captureUs = buf.captureUs;
    out->data.resize(bytes);
    std::memcpy(out->data.data(), buf.data, bytes);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (buf.lock.load(std::memory_order_relaxed) != before)
      continue;  // the writer came round to this buffer while it was copied
    *lastCount = count;
    return true;
  }
  return false;
}

bool RoomSegment::PublishAudio(const int16_t* samples, int64_t captureUs, int64_t renderTimeMs) {
  if (!header_)
    return false;
  AudioRing* r = ring(index_);
  const uint64_t number = r->written.load(std::memory_order_relaxed);
  AudioRingFrame& f = r->frames[number % kAudioRingFrames];
  f.lock.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
  std::atomic_thread_fence(std::memory_order_release);
  f.number = number;
  f.captureUs = captureUs;
  f.renderTimeMs = renderTimeMs;
  std::memcpy(f.samples, samples, sizeof(f.samples));
  f.lock.fetch_add(1, std::memory_order_release);  // even: complete
  r->written.store(number + 1, std::memory_order_release);
  return true;
}

bool RoomSegment::ReadAudio(int index, uint64_t* next, RingAudio* out) {
  if (!header_ || index < 0 || index >= kMaxMembers)
    return false;
  AudioRing* r = ring(index);
  const uint64_t written = r->written.load(std::memory_order_acquire);
  if (written == 0)
    return false;
  if (*next == kAudioReadFromNewest || *next > written)
    *next = written - 1;  // first read, or the member joined again
  else if (written - *next > 2)
    *next = written - 2;
  if (*next >= written)
    return false;
  const AudioRingFrame& f = r->frames[*next % kAudioRingFrames];
  const uint32_t before = f.lock.load(std::memory_order_acquire);
  if ((before & 1) || f.number != *next)
    return false;
  out->captureUs = f.captureUs;
  out->renderTimeMs = f.renderTimeMs;
  std::memcpy(out->samples, f.samples, sizeof(out->samples));
  std::atomic_thread_fence(std::memory_order_acquire);
  if (f.lock.load(std::memory_order_relaxed) != before)
    return false;  // overwritten while copied: the writer is a ring ahead
  ++*next;
  return true;
}

}  // namespace vela
