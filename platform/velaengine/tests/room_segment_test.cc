// The shared-memory room on its own: permissions, the registry record, the last member
// out, a holder that died with the lock or while writing, frames through the slots; and
// vela-peer's script reader.
#include "platform/velaengine/src/room_segment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/os/known_folder.h"
#include "platform/velaengine/tests/shm_skip.h"
#include "platform/velaengine/tools/vela-peer/peer_script.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

using vela::RoomSegment;

// Exercises RoomSegment against real shared memory. Members are RoomSegment objects in this
// process or in forked children, and states that a member does not leave behind in normal use are
// made by mapping the segment a second time and writing to it. Rooms are named from the process id
// and a counter, or from the process id alone in the two-user test, so that runs side by side do
// not meet. Children forked here directly end by _exit or a signal, which skips their destructors,
// and report by exit code or pipe, because a gtest failure inside them would not reach the parent.
std::string UniqueRoom(const char* channel) {
  static int counter = 0;
  return vela::RoomName("r" + std::to_string(getpid()) + "_" + std::to_string(++counter), 2,
                        channel);
}

// On Linux a POSIX shared memory object shows up as a file in /dev/shm, so stat can look for it
// without opening or creating it. Any failure of stat counts as absent.
bool ShmExists(const std::string& name) {
  struct stat st;
  return stat(("/dev/shm/" + name).c_str(), &st) == 0;
}

// Has to name the same file as the one Join writes. The checks for an empty record after the last
// leave would hold for a wrong path too; it is the check for the pid in a living room's record
// that ties this path to the real one.
std::string RecordPath(const std::string& name) {
  return plat::knownFolder(plat::KnownFolder::kRuntime) + "/queues/" + name;
}

class RoomTest : public ::testing::Test {
 protected:
  // Asks for two segments because the two-user test keeps two rooms alive at once. It runs before
  // the body of each test that uses this fixture.
  void SetUp() override { VELA_SKIP_WITHOUT_SHM_BYTES(2 * vela::RoomSegmentSize()); }
  // alice (publishing video) and bob join a new room.
  void JoinAliceAndBob(RoomSegment* a, RoomSegment* b) {
    // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop their own test as well. |room_| is set once both have joined.
    const std::string name = UniqueRoom("c");
    ASSERT_EQ(a->Join(name, "c", "alice", vela::kVideoEnabled), RoomSegment::kOk);
    ASSERT_EQ(b->Join(name, "c", "bob", 0), RoomSegment::kOk);
    room_ = name;
  }
  std::string room_;  // the room JoinAliceAndBob made
  // A member of the fixture, so it outlives the RoomSegment objects local to a test body, which
  // may still leave their room when they are destroyed.
  testsupport::TempHome home_;
};

TEST(RoomName, OnlyPlainNameSpaces) {
  // rfind with position 0 can match at the start only, so a result of 0 means "begins with".
  EXPECT_EQ(vela::RoomName("ns", 1, "abc").rfind("vlb_ns_1_", 0), 0u);
  // Sixteen characters follow the prefix whatever the channel: 9 + 16 = 25 here.
  EXPECT_EQ(vela::RoomName("ns", 1, "abc").size(), std::string("vlb_ns_1_").size() + 16);
  EXPECT_NE(vela::RoomName("ns", 1, "abc"), vela::RoomName("ns", 1, "abd"));
  EXPECT_NE(vela::RoomName("ns", 1, "abc"), vela::RoomName("ns", 0, "abc"));
  // The name space becomes part of a shared memory name and of a file name, where a slash or dots
  // could lead elsewhere. Refusal is an empty name, not an error code.
  for (const char* bad : {"", "a/b", "..", "a b", "a.b"})
    EXPECT_EQ(vela::RoomName(bad, 0, "abc"), "") << bad;
}

TEST_F(RoomTest, CreatedPrivateRecordedAndRemovedByTheLastMember) {
  const std::string name = UniqueRoom("c");
  RoomSegment a;
  RoomSegment b;
  ASSERT_EQ(a.Join(name, "c", "alice", 0), RoomSegment::kOk);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
  // Read and write for the owner and nothing for group or others; the mask drops the file type
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The space after the pid is part of the match, so that pid 12 is not taken for 123.
  EXPECT_EQ(testsupport::ReadFile(RecordPath(name)).rfind(std::to_string(getpid()) + " ", 0), 0u);
  ASSERT_EQ(b.Join(name, "c", "bob", 0), RoomSegment::kOk);
  EXPECT_EQ(b.Join(name, "c", "bob", 0), RoomSegment::kUnusable);  // one join per object
  // Both joins of |c| are refused, and a refused join must leave no trace in the room: if it
  // counted as a member, the room would still exist after a and b have left.
  RoomSegment c;
  EXPECT_EQ(c.Join(name, "c", "bob", 0), RoomSegment::kUidTaken);
  // The room name is the same but the channel text is not. Join compares the channel itself, so
  // two channels whose names led to one room would not be mixed.
  EXPECT_EQ(c.Join(name, "other channel", "carol", 0), RoomSegment::kOtherChannel);
  a.Leave();
  EXPECT_TRUE(ShmExists(name));
  // This leave, the last one, has to take away both the segment and its record; the one before had
  // to leave the segment standing for b.
  b.Leave();
  EXPECT_FALSE(ShmExists(name));
  EXPECT_EQ(testsupport::ReadFile(RecordPath(name)), "");
}

TEST_F(RoomTest, LockHeldByADeadMemberIsRecoveredAndItsEntryReused) {
  const std::string name = UniqueRoom("c");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Joins, then dies holding the room's lock.
    RoomSegment ghost;
    if (ghost.Join(name, "c", "ghost", 0) != RoomSegment::kOk)
      _exit(1);
    // RoomSegment keeps its lock to itself, so the child maps the same segment again to reach the
    // mutex in its header.
    int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    auto* header = static_cast<vela::RoomHeader*>(
        mmap(nullptr, vela::RoomSegmentSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    pthread_mutex_lock(&header->mutex);
    // _exit skips the destructor of |ghost|, so its entry stays in the room and the mutex stays
    // locked, as after a crash. The parent's Join would hang here if the lock could not be taken
    // over from a dead holder.
    _exit(0);
  }
  int status = 0;
  // Reaped before anyone joins: until then the child is a zombie and its pid still exists.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ShmExists(name));

  RoomSegment a;
  ASSERT_EQ(a.Join(name, "c", "ghost", 0), RoomSegment::kOk);  // the dead one's uid is free
  std::vector<vela::MemberSnapshot> members;
  ASSERT_TRUE(a.Snapshot(&members));
  ASSERT_EQ(members.size(), 1u);  // only dead members: the room started afresh
  // The uid is "ghost" in both the old and the new entry, so the pid is what shows that this one
  // belongs to the living member.
  EXPECT_EQ(members[0].pid, getpid());
  a.Leave();
  EXPECT_FALSE(ShmExists(name));
  // The record named the dead creator until the room went.
  EXPECT_EQ(testsupport::ReadFile(RecordPath(name)), "");
}

TEST_F(RoomTest, TheRoomTellsACleanLeaveFromADeathAfterTheProcessHasGone) {
  const std::string name = UniqueRoom("c");
  RoomSegment a;
  ASSERT_EQ(a.Join(name, "c", "alice", 0), RoomSegment::kOk);
  struct Case {
    const char* uid;
    bool leaves;  // false: killed while a member
  } cases[] = {{"leaver", true}, {"killed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    // Lets the child say that it has joined; killed any sooner, it might never have been a member.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RoomSegment member;
      if (member.Join(name, "c", c.uid, 0) != RoomSegment::kOk)
        _exit(1);
      if (c.leaves) {
        member.Leave();
        // _exit also keeps the child's inherited copy of |a| from being destroyed, which could
        // otherwise act on the parent's membership.
        _exit(0);
      }
      (void)!write(ready[1], "j", 1);
      // Stays a member without leaving until the signal comes, so that its entry is left as a
      // death leaves it.
      pause();
      _exit(0);
    }
    // With the parent's write end closed, a child that fails to join closes the last one, and the
    // read below returns 0 instead of blocking for good.
    close(ready[1]);
    if (!c.leaves) {
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      kill(child, SIGKILL);
    }
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::vector<vela::MemberSnapshot> members;
    ASSERT_TRUE(a.Snapshot(&members));
    // Incarnations count joins: alice has 1, the children follow in order.
    const uint64_t incarnation = c.leaves ? 2 : 3;
    EXPECT_EQ(a.LeftCleanly(incarnation), c.leaves);
  }
  EXPECT_FALSE(a.LeftCleanly(1));  // still a member
}

TEST_F(RoomTest, AJoinerWaitsForAClosingRoomToGo) {
  const std::string name = UniqueRoom("c");
  RoomSegment a;
  ASSERT_EQ(a.Join(name, "c", "alice", 0), RoomSegment::kOk);
  // The room is marked closed as by its last member on the way out, which unlinks it a
  // moment later.
  int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  auto* header = static_cast<vela::RoomHeader*>(
      mmap(nullptr, vela::RoomSegmentSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  ASSERT_NE(header, MAP_FAILED);
  // The header is shared with the living member |a|, so the flag is changed under the room's lock.
  pthread_mutex_lock(&header->mutex);
  header->closed = 1;
  pthread_mutex_unlock(&header->mutex);
  // For about 20 ms the name still leads to the closed room. Join in the main thread must neither
  // enter it nor give up, but go on until the name is free and then make a new room.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shm_unlink(("/" + name).c_str());
  });
  RoomSegment b;
  EXPECT_EQ(b.Join(name, "c", "bob", 0), RoomSegment::kOk);
  // The thread holds |name| by reference, so it has to end before the test returns.
  closer.join();
  munmap(header, vela::RoomSegmentSize());
}

TEST_F(RoomTest, SegmentNeverSizedByItsCreatorMakesWay) {
  const std::string name = UniqueRoom("c");
  // Stands for a creator that died between making the segment and giving it a size: it exists with
  // zero bytes. O_EXCL makes sure that it is new.
  int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  RoomSegment a;
  ASSERT_EQ(a.Join(name, "c", "alice", 0), RoomSegment::kOk);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
  // A full-sized segment under the old name shows that Join did not go on with the empty one,
  // whose pages could not have been touched.
  EXPECT_EQ(static_cast<size_t>(st.st_size), vela::RoomSegmentSize());
}

// Two users of one machine in the same channel: each has a room of its own, so the other
// user's room (private to it) does not keep this user out.
TEST_F(RoomTest, AnotherUserInTheSameChannelHasARoomOfItsOwn) {
  if (!testsupport::CanActAsOtherUser())
    GTEST_SKIP() << "only root can act as another user";
  // Not UniqueRoom: both processes call RoomName themselves with the same arguments, so any
  // difference in the names has to come from the user who calls. A ready-made name handed to the
  // child would not test that.
  const std::string ns = "u" + std::to_string(getpid());
  // |joined| carries the child's result to the parent; |go| tells the child that it may end.
  // Between the two, both rooms exist at the same time.
  int joined[2];
  int go[2];
  ASSERT_EQ(pipe(joined), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t other = testsupport::StartAsOtherUser([&] {
    RoomSegment room;
    const char result = room.Join(vela::RoomName(ns, 2, "c"), "c", "other", 0) == RoomSegment::kOk;
    char byte = 0;
    // The read holds the child, and with it its room, until the parent has done its own join. Exit
    // code 2 means that a pipe failed, 1 that the join was refused.
    if (write(joined[1], &result, 1) != 1 || read(go[0], &byte, 1) != 1)
      return 2;
    return result ? 0 : 1;
  });
  ASSERT_GT(other, 0);
  char other_joined = 0;
  ASSERT_EQ(read(joined[0], &other_joined, 1), 1);
  const std::string name = vela::RoomName(ns, 2, "c");
  RoomSegment a;
  // The results are kept and checked after the child has been released; an ASSERT that failed here
  // would return with the child still waiting on the pipe.
  const RoomSegment::Result result = a.Join(name, "c", "alice", 0);
  std::vector<vela::MemberSnapshot> members;
  const bool listed = a.Snapshot(&members);
  a.Leave();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(testsupport::ChildExitCode(other), 0);
  for (int fd : {joined[0], joined[1], go[0], go[1]})
    close(fd);
  ASSERT_TRUE(other_joined);
  EXPECT_EQ(result, RoomSegment::kOk);
  ASSERT_TRUE(listed);
  // One member, alice: the other user is in a room of its own, not in this one.
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].uid, "alice");
  EXPECT_FALSE(ShmExists(name));
}

TEST_F(RoomTest, FramesPassThroughTheSlotOncePerPublish) {
  RoomSegment a;
  RoomSegment b;
  ASSERT_NO_FATAL_FAILURE(JoinAliceAndBob(&a, &b));
  // One byte of luma per pixel and two chroma planes of a quarter of that: 2048 + 512 + 512 = 3072
  // bytes. The pattern set below makes shifted or swapped bytes visible, which a plain fill would
  // not.
  std::vector<uint8_t> picture(64 * 32 * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<uint8_t>(i * 7);
  // The reader's own position in a's frames; 0 stands for nothing read yet. ReadNewer moves it on,
  // so the same frame is not handed out twice.
  uint64_t seen = 0;
  vela::SlotFrame frame;
  EXPECT_FALSE(b.ReadNewer(a.index(), &seen, &frame));
  ASSERT_TRUE(a.Publish(64, 32, 90, 41, 1000, picture.data()));
  ASSERT_TRUE(b.ReadNewer(a.index(), &seen, &frame));
  EXPECT_EQ(frame.width, 64);
  EXPECT_EQ(frame.height, 32);
  EXPECT_EQ(frame.rotation, 90);
  EXPECT_EQ(frame.sequence, 41u);
  EXPECT_EQ(frame.renderTimeMs, 1000);
  EXPECT_EQ(frame.data, picture);
  EXPECT_FALSE(b.ReadNewer(a.index(), &seen, &frame));
  picture[0] = 99;
  ASSERT_TRUE(a.Publish(64, 32, 0, 42, 1066, picture.data()));
  ASSERT_TRUE(b.ReadNewer(a.index(), &seen, &frame));
  EXPECT_EQ(frame.sequence, 42u);
  EXPECT_EQ(frame.data[0], 99);
  // A frame of this size would take 1384560 bytes and |picture| has 3072, so the refusal must come
  // before any copying.
  EXPECT_FALSE(a.Publish(1282, 720, 0, 43, 0, picture.data()));  // wider than a slot
  std::vector<vela::MemberSnapshot> members;
  ASSERT_TRUE(b.Snapshot(&members));
  ASSERT_EQ(members.size(), 2u);
  a.SetFlags(vela::kVideoMuted);
  ASSERT_TRUE(b.Snapshot(&members));
  // The order of the list is not assumed: alice's entry is found by her index. Comparing the whole
  // value shows that SetFlags replaces the flags given at join rather than adding to them.
  EXPECT_EQ(members[a.index() == members[0].index ? 0 : 1].flags, vela::kVideoMuted);
}

// A slot whose frame sizes were written by some other process than a member's Publish:
// only sizes Publish itself takes (even, positive, within a slot) are read, so no frame
// whose chroma planes cannot be laid out as width / 2 by height / 2 reaches the observer.
TEST_F(RoomTest, FramesOfSizesPublishRefusesAreNotRead) {
  RoomSegment a;
  RoomSegment b;
  ASSERT_NO_FATAL_FAILURE(JoinAliceAndBob(&a, &b));
  int fd = shm_open(("/" + room_).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  auto* base = static_cast<uint8_t*>(
      mmap(nullptr, vela::RoomSegmentSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  close(fd);
  ASSERT_NE(base, MAP_FAILED);
  // The slots lie in one array, and a member's index in the room is its place in it.
  auto* slot = reinterpret_cast<vela::VideoSlot*>(base + vela::RoomVideoSlotsOffset()) + a.index();
  // The sizes sit on both sides of each limit: odd in one or both directions, zero, negative, and
  // two pixels beyond the largest, against the smallest and largest that are taken.
  struct Case {
    int32_t width, height;
    bool read;
  } const cases[] = {
      {1, 1, false},      {3, 3, false},  {641, 361, false}, {17, 16, false},
      {16, 17, false},    {0, 16, false}, {16, -2, false},   {1282, 720, false},
      {1280, 722, false}, {2, 2, true},   {16, 16, true},    {1280, 720, true},
  };
  std::vector<uint8_t> picture(vela::kMaxFrameBytes, 3);
  uint64_t seen = 0;
  uint32_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // A good frame, read, then the sizes of its buffer rewritten and a new frame announced.
    ASSERT_TRUE(a.Publish(64, 32, 0, ++sequence, 0, picture.data()));
    vela::SlotFrame frame;
    // From the second round on this also shows that a refused frame does not block the good one
    // that follows it.
    ASSERT_TRUE(b.ReadNewer(a.index(), &seen, &frame));
    // The low bit of |latest| picks one of two buffers. Adding 2 announces a new frame without
    // changing that bit: 5 picks buffer 1, and so does 7, so the reader finds the sizes rewritten
    // here.
    const uint64_t latest = slot->latest.load();
    vela::FrameBuffer& buffer = slot->buffers[latest & 1];
    buffer.width = c.width;
    buffer.height = c.height;
    slot->latest.store(latest + 2);
    EXPECT_EQ(b.ReadNewer(a.index(), &seen, &frame), c.read);
    if (c.read) {
      EXPECT_EQ(frame.width, c.width);
      // 2 by 2 gives 6 bytes, 1280 by 720 gives 1382400.
      EXPECT_EQ(frame.data.size(), static_cast<size_t>(c.width) * c.height * 3 / 2);
    }
  }
  munmap(base, vela::RoomSegmentSize());
}

TEST_F(RoomTest, AJoinerTakingTheEntryOfAMemberThatDiedWritingIsHeard) {
  const std::string name = UniqueRoom("c");
  RoomSegment a;
  ASSERT_EQ(a.Join(name, "c", "alice", 0), RoomSegment::kOk);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Joins, starts writing a frame and an audio frame (their locks made odd, as Publish
    // and PublishAudio begin) and dies before finishing either.
    RoomSegment ghost;
    if (ghost.Join(name, "c", "ghost", 0) != RoomSegment::kOk)
      _exit(100);
    int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    auto* base = static_cast<uint8_t*>(
        mmap(nullptr, vela::RoomSegmentSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (base == MAP_FAILED)
      _exit(101);
    auto* slot =
        reinterpret_cast<vela::VideoSlot*>(base + vela::RoomVideoSlotsOffset()) + ghost.index();
    auto* ring =
        reinterpret_cast<vela::AudioRing*>(base + vela::RoomAudioRingsOffset()) + ghost.index();
    // An odd lock says that a write is under way. If the next owner of the entry took it over as
    // it is, adding 1 at the start and end of a write would lead from 1 to 2 to 3, and the
    // finished frame would still look unfinished to readers.
    slot->buffers[0].lock.fetch_add(1);
    ring->frames[0].lock.fetch_add(1);
    _exit(ghost.index());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The exit code carries the index. Failures use 100 and 101, which the check below tells from an
  // index as long as kMaxMembers is no more than 100.
  const int ghostIndex = WEXITSTATUS(status);
  ASSERT_LT(ghostIndex, vela::kMaxMembers);

  RoomSegment b;
  ASSERT_EQ(b.Join(name, "c", "bob", 0), RoomSegment::kOk);
  // Unless the entry is reused, the checks below would pass without meeting the leftover locks.
  ASSERT_EQ(b.index(), ghostIndex);  // the dead member's entry
  std::vector<uint8_t> picture(64 * 32 * 3 / 2, 5);
  ASSERT_TRUE(b.Publish(64, 32, 0, 1, 0, picture.data()));
  uint64_t seen = 0;
  vela::SlotFrame frame;
  ASSERT_TRUE(a.ReadNewer(b.index(), &seen, &frame));
  EXPECT_EQ(frame.data, picture);
  int16_t samples[vela::kAudioFrameSamples] = {};
  samples[0] = 9;
  ASSERT_TRUE(b.PublishAudio(samples, 1, 1));
  uint64_t next = vela::kAudioReadFromNewest;
  vela::RingAudio heard;
  ASSERT_TRUE(a.ReadAudio(b.index(), &next, &heard));
  EXPECT_EQ(heard.samples[0], 9);
}

TEST_F(RoomTest, AMembersOwnFramesAreNoChangeForIt) {
  const std::string name = UniqueRoom("c");
  RoomSegment a;
  RoomSegment b;
  ASSERT_EQ(a.Join(name, "c", "alice", vela::kVideoEnabled), RoomSegment::kOk);
  ASSERT_EQ(b.Join(name, "c", "bob", 0), RoomSegment::kOk);
  uint32_t seenA = 0;
  uint32_t seenB = 0;
  // A timeout of 0 just takes in what has happened so far, so that the two joins are not mistaken
  // for later changes.
  ASSERT_TRUE(a.WaitForChange(&seenA, 0));  // both joins
  ASSERT_TRUE(b.WaitForChange(&seenB, 0));
  const uint32_t beforeA = seenA;
  const uint32_t beforeB = seenB;
  // b, waiting, is woken by a's frame.
  std::thread waiter([&] { EXPECT_TRUE(b.WaitForChange(&seenB, 10000)); });
  std::vector<uint8_t> picture(64 * 32 * 3 / 2, 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(a.Publish(64, 32, 0, 1, 0, picture.data()));
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(seenB, beforeB);
  // For a its own frame is no change: the wait runs out with nothing new.
  ASSERT_TRUE(a.WaitForChange(&seenA, 20));
  EXPECT_EQ(seenA, beforeA);
  // Its own flags are.
  a.SetFlags(vela::kVideoMuted);
  ASSERT_TRUE(a.WaitForChange(&seenA, 0));
  EXPECT_NE(seenA, beforeA);
}

TEST_F(RoomTest, AudioRingIsReadInOrderAndALateReaderSkipsAhead) {
  const std::string name = UniqueRoom("c");
  RoomSegment a;
  RoomSegment b;
  ASSERT_EQ(a.Join(name, "c", "alice", 0), RoomSegment::kOk);
  ASSERT_EQ(b.Join(name, "c", "bob", 0), RoomSegment::kOk);
  int16_t samples[vela::kAudioFrameSamples];
  vela::RingAudio heard;
  uint64_t next = vela::kAudioReadFromNewest;
  // The failed read must leave |next| asking for the newest frame, as the first successful read
  // below is to give frame 2, not 1.
  EXPECT_FALSE(b.ReadAudio(a.index(), &next, &heard));
  // The sample value, the capture time and the render time all derive from one number, so a frame
  // made of parts of two would show.
  auto publish = [&](int16_t value) {
    for (int16_t& s : samples)
      s = value;
    ASSERT_TRUE(a.PublishAudio(samples, 1000 + value, value));
  };
  publish(1);
  publish(2);
  // A new reader starts at the newest frame.
  ASSERT_TRUE(b.ReadAudio(a.index(), &next, &heard));
  EXPECT_EQ(heard.samples[0], 2);
  EXPECT_EQ(heard.samples[vela::kAudioFrameSamples - 1], 2);
  EXPECT_EQ(heard.captureUs, 1002);
  EXPECT_EQ(heard.renderTimeMs, 2);
  EXPECT_FALSE(b.ReadAudio(a.index(), &next, &heard));
  publish(3);
  publish(4);
  // Two frames behind is still within reach, so the older one comes first and 4 is left unread.
  ASSERT_TRUE(b.ReadAudio(a.index(), &next, &heard));
  EXPECT_EQ(heard.samples[0], 3);
  // More than two behind (the ring wrapped too): on from the newest but one.
  for (int16_t v = 5; v < 5 + vela::kAudioRingFrames + 3; ++v)
    publish(v);
  // With a ring of 8 the values 5 to 15 have been published and the reader still wanted 4. It goes
  // on with 14, then 15, and then there is nothing: a late reader drops the backlog but keeps two
  // frames.
  ASSERT_TRUE(b.ReadAudio(a.index(), &next, &heard));
  EXPECT_EQ(heard.samples[0], 5 + vela::kAudioRingFrames + 1);
  ASSERT_TRUE(b.ReadAudio(a.index(), &next, &heard));
  EXPECT_EQ(heard.samples[0], 5 + vela::kAudioRingFrames + 2);
  EXPECT_FALSE(b.ReadAudio(a.index(), &next, &heard));
}

TEST(PeerScript, ReadsStepsAndRefusesUnknownOnes) {
  // |steps| counts for accepted scripts only. Spaces around a step and a semicolon at the end add
  // no step, and one bad step refuses the whole script.
  struct Case {
    const char* script;
    bool ok;
    size_t steps;
  } cases[] = {
      {"join;wait 3;mute-audio;leave", true, 4},
      {" join ; wait 0.5 ;leave;", true, 3},
      {"join;dance;leave", false, 0},
      {"wait", false, 0},
      {"wait -1", false, 0},
      {"wait 2x", false, 0},
      {"join;mix /tmp/a b.wav;volume-indication 200;leave", true, 4},
      {"mix", false, 0},
      {"volume-indication", false, 0},
      {"volume-indication 2s", false, 0},
  };
  for (const Case& c : cases) {
    std::vector<vela_peer::Step> steps;
    std::string error;
    EXPECT_EQ(vela_peer::ParseScript(c.script, &steps, &error), c.ok) << c.script;
    if (c.ok) {
      EXPECT_EQ(steps.size(), c.steps) << c.script;
    }
  }
  std::vector<vela_peer::Step> steps;
  std::string error;
  ASSERT_TRUE(vela_peer::ParseScript("wait 0.25", &steps, &error));
  EXPECT_DOUBLE_EQ(steps[0].seconds, 0.25);
  // |steps| still holds the wait from above, so finding the mix step first shows that a parse
  // replaces the old steps. Spaces around the path are dropped, the one inside it is kept.
  ASSERT_TRUE(vela_peer::ParseScript("mix  /tmp/a b.wav ;volume-indication 200", &steps, &error));
  EXPECT_EQ(steps[0].path, "/tmp/a b.wav");
  EXPECT_EQ(steps[1].milliseconds, 200);
}

}  // namespace
