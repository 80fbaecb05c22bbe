// The wire between crash clients and the crash server: a Unix seqpacket socket under the
// runtime folder, one message per packet.
//   client -> server  'R' pid:u32 count:u32 { len:u32 name-utf8 len:u32 value-utf8 }*
//   server -> client  'A'                        registration accepted
//   client -> server  'D'                        the client crashed; dump it now
//   server -> client  'K' ok:u8 dump-id-ascii    the dump is written (or failed)
//   client -> server  'U' crash-id:u32           upload request
// Closing the socket means the client has exited.
#pragma once

#include <string>

namespace crashkit {

// "<runtime>/crash/<name>.sock" for a pipe name such as "\\.\pipe\Group\Server": the
// "\\.\pipe\" prefix is dropped and the remaining separators become "_". The folder is
// created 0700. Empty when the runtime folder is not usable.
std::string SocketPathForPipe(const std::wstring& pipe_name);

constexpr size_t kMaxMessage = 16384;

}  // namespace crashkit
