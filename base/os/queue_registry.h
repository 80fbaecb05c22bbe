// The record of interprocess message queues this user's processes created. Queues live in
// /dev/shm and outlive their creators, so whoever creates one records its name with its own
// pid and start time in the runtime folder ("<runtime>/queues/<name>", one line
// "<pid> <start time in clock ticks>"); an orderly exit removes queue and record; the
// start-up sweep removes only queues whose recorded creator is gone, never a live
// instance's (a pid reused by another process has another start time). A record is written
// through a temporary file renamed into place ("<name>.tmp-XXXXXX"); the sweep also removes
// those a writer killed before its rename left behind, never one a live writer still holds.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Whether a queue name can be recorded: one plain file name ("send_1_abc"), no "/" or "..".
bool IsRecordableQueueName(const std::string& name);

// Records the calling process as the creator of |name|. False when it cannot be written.
bool RecordQueueCreator(const std::string& name);
// True when |name| is recorded as created by another process that still runs.
bool QueueCreatorIsOtherLiveProcess(const std::string& name);
// Removes the queue (its /dev/shm object) and its record. Only for the queue's creator.
void RemoveRecordedQueue(const std::string& name);
// Whether the shared-memory object |name| (a queue's name, as given to the queue library)
// exists and belongs to this user. /dev/shm is shared by every user of the machine and a
// name that others can learn can be taken first; another user's object is never to be
// opened, as its header, sizes and locks are that user's to write. A name that is ours
// stays ours: in the sticky /dev/shm no other user can remove or replace it.
bool SharedMemoryIsOwn(const std::string& name);

// The bytes /dev/shm has free; 0 when it cannot be asked.
unsigned long long SharedMemoryFreeBytes();
// Whether /dev/shm has |bytes| free. tmpfs reserves nothing when an object is sized, and a
// write to a page it cannot back raises SIGBUS in whichever process writes it, so whoever
// makes an object that will be written through (a room, a message queue) asks this first.
bool SharedMemoryHasRoomFor(size_t bytes);
// Whether /dev/shm has room for a message queue of |count| messages of up to |size| bytes:
// the queue library uses its message slots in turn, so a busy queue writes to every one.
bool SharedMemoryCanHoldQueue(size_t count, size_t size);

// Removes every recorded queue whose creator is no longer running; answers how many. Also
// removes abandoned temporary records (not counted): those whose line names a writer that no
// longer runs, and those without a whole line that are over an hour old.
int RemoveQueuesOfDeadCreators();

}  // namespace plat
