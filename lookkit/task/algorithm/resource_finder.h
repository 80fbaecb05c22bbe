// The plain C functions a host hands to its effect engine for finding model files. Texts are
// UTF-8; every text resource_finder returns is allocated with the C run time's malloc and
// belongs to the engine until it gives it back through resource_pointer_releaser. Called on
// the engine's threads.
#pragma once

namespace lookhub::algorithm {

// Remembers |handle| as the engine that asks, and answers where the model |name| lies:
// "file://" + a path, "asset://md5_error" or "asset://not_found" (also for a null name);
// "asset://not_initialized" before AlgorithmResourceManager::initialize. |folder| is only
// logged. A lookup that fails answers "asset://not_found"; std::bad_alloc is not answered but
// leaves the call (through the function table, its guard ends the process).
char* resource_finder(void* handle, const char* folder, const char* name);
// The engine drops its finder: the remembered handle is cleared.
void resource_finder_releaser(void* handle);
// Frees a text resource_finder returned; null does nothing.
void resource_pointer_releaser(char* pointer);

}  // namespace lookhub::algorithm
