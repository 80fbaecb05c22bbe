// Frames on the link between the browser process and one pagehost (a Unix-domain stream
// socket). Every frame is
//   u32 length (of what follows, little-endian), u8 kind, i32 browser id, payload
// and the payload of each kind is written with the wire codec (common/link/wire_codec.h):
//   kStartup          the start-up list (a list payload); always the first frame from the
//                     browser process
//   kProcessMessage   one process message (EncodeProcessMessage); both directions
//   kLifecycle        u8 LinkLifecycle event, then i64 frame id and i32 context id where the
//                     event has them (zero otherwise); from pagehost to the browser only
//                     kContextReleased, for a context its page released itself
//   kScriptCall, kScriptReply, kScriptPush
//                     the script transport: call and reply payloads are made and read by
//                     common/link/script_call_frame.h, their meaning is the renderer
//                     layer's (renderer/renderer_process.h)
//   kVideoFrame       (browser to pagehost) one I420 picture of a video stream; its payload
//                     is described in common/link/video_frames.h
//   kVideoStreams     (pagehost to browser) u8 1 (shown) or 0 (no longer shown), string
//                     owner, string stream name: which streams the pagehost's pages show
//   kBrowserCommand   (pagehost to browser) string: "back", "forward", "reload",
//                     "reload_nocache" or "stop", asked of the renderer side's CefBrowser
// A reader refuses frames longer than kMaxLinkFrame and unknown kinds by closing the link.
// A pagehost may connect to the link socket a second time, right after the link: that
// connection carries only kScriptReply frames, in the same framing, and no thread waits on
// it but the page call expecting an answer. An answer still goes on the link when the link
// took frames while the call ran, so that they reach the browser before it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace cefshim {

enum class LinkFrameKind : uint8_t {
  kStartup = 1,
  kProcessMessage = 2,
  kLifecycle = 3,
  kScriptCall = 4,
  kScriptReply = 5,
  kScriptPush = 6,
  kVideoFrame = 7,
  kVideoStreams = 8,
  kBrowserCommand = 9,
};

enum class LinkLifecycle : uint8_t {
  kBrowserCreated = 1,
  kBrowserDestroyed = 2,
  kContextCreated = 3,
  kContextReleased = 4,
  kLoadStart = 5,
  kLoadEnd = 6,
  kLoadError = 7,
};

// The operations of a kScriptCall frame (the page's own requests name them the same way).
//   kScriptOpMount  the context's global object as the page sees it; no body
//   kScriptOpCall   one call of a native function
//   kScriptOpError  an uncaught page error; call id 0, no answer
//   kScriptOpUnwait the browser stops waiting for the call of the frame's call id; no body
//   kScriptOpLate   an answer the browser stopped waiting for; call id 0, no answer
inline constexpr char kScriptOpMount[] = "mount";
inline constexpr char kScriptOpCall[] = "call";
inline constexpr char kScriptOpError[] = "error";
inline constexpr char kScriptOpUnwait[] = "unwait";
inline constexpr char kScriptOpLate[] = "late";

constexpr uint32_t kMaxLinkFrame = 256u << 20;
// The most the browser keeps queued for one pagehost (frames not yet written, also before it
// connects); a frame larger than this can never be sent to it.
constexpr size_t kMaxQueuedLinkBytes = 64u << 20;
constexpr size_t kLinkFrameHeader = 4 + 1 + 4;

inline bool IsKnownLinkFrameKind(uint8_t kind) {
  return kind >= static_cast<uint8_t>(LinkFrameKind::kStartup) &&
         kind <= static_cast<uint8_t>(LinkFrameKind::kBrowserCommand);
}

// The header of a frame whose payload is |payload_size| bytes long.
inline std::string MakeLinkFrameHeader(LinkFrameKind kind,
                                       int32_t browser_id,
                                       size_t payload_size) {
  const uint32_t length = static_cast<uint32_t>(1 + 4 + payload_size);
  std::string header;
  header.reserve(kLinkFrameHeader);
  for (int i = 0; i < 4; ++i)
    header.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  header.push_back(static_cast<char>(kind));
  const uint32_t id = static_cast<uint32_t>(browser_id);
  for (int i = 0; i < 4; ++i)
    header.push_back(static_cast<char>((id >> (8 * i)) & 0xff));
  return header;
}

// The whole frame, ready to write.
inline std::string MakeLinkFrame(LinkFrameKind kind,
                                 int32_t browser_id,
                                 const std::string& payload) {
  std::string frame = MakeLinkFrameHeader(kind, browser_id, payload.size());
  frame += payload;
  return frame;
}

// Cuts frames out of a byte stream as it arrives.
class LinkFrameReader {
 public:
  struct Frame {
    LinkFrameKind kind;
    int32_t browser_id;
    std::string payload;
  };

  void Append(const char* data, size_t size) { buffer_.append(data, size); }

  // Whether a whole frame (or a malformed length) waits to be taken by Next.
  bool HasFrame() const {
    if (buffer_.size() - offset_ < 4)
      return false;
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data() + offset_);
    const uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return length < 5 || length > kMaxLinkFrame ||
           buffer_.size() - offset_ >= 4 + static_cast<size_t>(length);
  }

  // 1: |out| holds the next frame; 0: more bytes are needed; -1: the stream is malformed.
  int Next(Frame* out) {
    if (buffer_.size() - offset_ < 4)
      return Compact(0);
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data() + offset_);
    const uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    if (length < 5 || length > kMaxLinkFrame)
      return -1;
    if (buffer_.size() - offset_ < 4 + static_cast<size_t>(length))
      return Compact(0);
    if (!IsKnownLinkFrameKind(p[4]))
      return -1;
    out->kind = static_cast<LinkFrameKind>(p[4]);
    out->browser_id = static_cast<int32_t>(p[5] | (p[6] << 8) | (p[7] << 16) |
                                           (static_cast<uint32_t>(p[8]) << 24));
    out->payload.assign(buffer_.data() + offset_ + kLinkFrameHeader, length - 5);
    offset_ += 4 + length;
    return 1;
  }

 private:
  int Compact(int result) {
    if (offset_ > 0 && offset_ * 2 >= buffer_.size()) {
      buffer_.erase(0, offset_);
      offset_ = 0;
    }
    return result;
  }
  std::string buffer_;
  size_t offset_ = 0;
};

}  // namespace cefshim
