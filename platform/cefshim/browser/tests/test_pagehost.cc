// Stands in for pagehost in the browser layer's tests: connects the renderer link named
// on its command line, checks that the start-up list comes first, and answers every
// process message "<name>" with "<name>_reply" carrying [the message's arguments, the
// start-up list, {switch: value} of its command line, its pid]. "die" ends it with SIGKILL.
// Page script calls are answered as for a context it does not know (undefined).
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/link/link_frames.h"
#include "common/link/wire_codec.h"
#include "include/cef_command_line.h"
#include "include/cef_process_message.h"

namespace {

// Runs one blocking loop over a Unix socket: bytes read are appended to a LinkFrameReader, and
// each whole frame is handled in arrival order. The first frame must be the start-up list, which
// is kept and copied into each later process message reply. Replies leave through WriteAll, under
// the browser id of the frame they answer. Each failing step returns its own exit code, while the
// link's end or the browser's destruction returns 0.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0)
      return false;
    // A stream socket may take only part of the data, so the next write resumes after the bytes
    // already accepted.
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);
  if (command_line->GetSwitchValue("type").ToString() != "renderer")
    return 2;
  const std::string path = command_line->GetSwitchValue("cefshim-link").ToString();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than sun_path, so that the zeroed address still ends it with
  // a null byte. With Linux's 108 bytes, 107 characters fit and 108 return 3.
  if (fd < 0 || path.empty() || path.size() >= sizeof(address.sun_path))
    return 3;
  memcpy(address.sun_path, path.c_str(), path.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    return 4;

  CefRefPtr<CefDictionaryValue> switch_values = CefDictionaryValue::Create();
  CefCommandLine::SwitchMap switches;
  command_line->GetSwitches(switches);
  for (const auto& s : switches)
    switch_values->SetString(s.first, s.second);

  cefshim::LinkFrameReader reader;
  CefRefPtr<CefListValue> startup;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    // End of stream and a read error both count as a normal end.
    if (n <= 0)
      return 0;
    reader.Append(buffer, static_cast<size_t>(n));
    cefshim::LinkFrameReader::Frame frame;
    int r;
    // One read can bring several frames or only part of one, so the loop drains the whole ones
    // before reading again.
    while ((r = reader.Next(&frame)) == 1) {
      // A null startup doubles as the "nothing received yet" state, so this branch takes exactly
      // one frame.
      if (!startup) {
        if (frame.kind != cefshim::LinkFrameKind::kStartup)
          return 5;
        cefshim::WireReader wire(frame.payload.data(), frame.payload.size());
        startup = wire.GetList();
        if (!startup)
          return 6;
        continue;
      }
      // The empty check must come before payload[0] is read.
      if (frame.kind == cefshim::LinkFrameKind::kLifecycle && !frame.payload.empty() &&
          frame.payload[0] == static_cast<char>(cefshim::LinkLifecycle::kBrowserDestroyed)) {
        return 0;
      }
      if (frame.kind == cefshim::LinkFrameKind::kScriptCall) {
        cefshim::WireReader wire(frame.payload.data(), frame.payload.size());
        int32_t context_id = 0;
        uint32_t call_id = 0;
        // The ids are read in the order the reply writes them back: context first, then call.
        if (!wire.GetI32(&context_id) || !wire.GetU32(&call_id))
          return 10;
        // Call id 0 gets no reply at all.
        if (call_id == 0)
          continue;
        std::string reply;
        cefshim::WireWriter writer(&reply);
        writer.PutI32(context_id);
        writer.PutU32(call_id);
        writer.PutString(R"({"v":{"$":"u"},"gone":true})");
        if (!WriteAll(fd, cefshim::MakeLinkFrame(cefshim::LinkFrameKind::kScriptReply,
                                                 frame.browser_id, reply))) {
          return 8;
        }
        continue;
      }
      // Once started, frames of other kinds are skipped rather than treated as errors.
      if (frame.kind != cefshim::LinkFrameKind::kProcessMessage)
        continue;
      CefRefPtr<CefProcessMessage> message =
          cefshim::DecodeProcessMessage(frame.payload.data(), frame.payload.size());
      if (!message)
        return 7;
      const std::string name = message->GetName().ToString();
      // SIGKILL cannot be caught, so the process ends here with no reply and no exit code of its
      // own.
      if (name == "die")
        raise(SIGKILL);
      CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create(name + "_reply");
      CefRefPtr<CefListValue> args = reply->GetArgumentList();
      args->SetList(0, message->GetArgumentList()->Copy());
      // A copy, because the same list has to serve the replies to later messages too.
      args->SetList(1, startup->Copy());
      args->SetDictionary(2, switch_values->Copy(false));
      args->SetInt(3, static_cast<int>(getpid()));
      if (!WriteAll(
              fd, cefshim::MakeLinkFrame(cefshim::LinkFrameKind::kProcessMessage, frame.browser_id,
                                         cefshim::EncodeProcessMessage(reply)))) {
        return 8;
      }
    }
    // Zero means more bytes are needed and the outer loop reads on; a negative result ends the
    // process.
    if (r < 0)
      return 9;
  }
}
