// pagehost's renderer role: CefExecuteProcess with --type=renderer and the link switch
// lands here. It connects the link, runs the render-process handler's callbacks in the
// engine's order on one renderer thread (TID_RENDERER), keeps the browser, its frames and
// their script contexts, and carries script calls, replies and pushes.
//
// Reading the link: while the renderer thread is idle it waits on the socket itself and
// runs what comes at once (a page call costs one wake-up); once it has been busy for
// kHandOverMs, the thread that called Run reads instead and queues the frames to it, so
// video frames and the socket never wait for a long native call, and short calls never
// wake a second thread. One reader at a time, frames in order.
//
// Link payloads of the script transport (wire codec, see common/link/link_frames.h):
//   kLifecycle kBrowserCreated  u8 event, i64 0, i32 0, then string token: the browser's
//                               secret that the page's push connections must carry
//   kLifecycle kContextCreated  u8 event, i64 frame id, i32 context id, then string URL,
//                               u8 is main frame, i64 parent frame id, string frame name,
//                               string origin (as the browser saw it, for push connections)
//   kLifecycle kContextReleased u8 event, i64 frame id, i32 context id (sent when the main
//                               frame navigates: a sub-frame's frame goes with its context;
//                               pagehost sends the same to the browser when a page released
//                               its context itself, navigated away or its frame removed)
//   kLifecycle kLoadStart, kLoadEnd, kLoadError
//                               u8 event, i64 frame id, i32 0: the main frame's loads, for
//                               the render-process handler's load handler
//   kLifecycle other events     u8 event, i64 frame id, i32 context id (zeros when unused)
//   kScriptCall  (browser to pagehost) i32 context id, u32 call id, string op, string JSON
//       (common/link/script_call_frame.h; the op names are kScriptOp... of link_frames.h)
//       op "mount": no JSON; the answer is the context's global object as the page form of
//           renderer/page_value_codec.h ({"$":"o","v":{"PCBridge":...}}), in mount order,
//           and "ws": the loopback port of the push server (see renderer/push_server.h).
//       op "call": {"f":<native function id>,"t":<this>,"a":[arguments],"r":<mark>}, where
//           "r" (left out while 0) tells what the page has run of its pushes: the highest
//           sequence number of the invocations pushed to it that it ran (frames left out),
//           or -1 once its push connection is gone; call id 0: nobody waits for the answer,
//           and the invocations the call queues are pushed
//       op "error": {"m":message,"u":script URL,"l":line,"c":column}; call id 0, no answer
//       op "unwait": no JSON; the browser stopped waiting for the call of that call id.
//           Unless that call's answer is on its way already, pagehost answers it at once
//           with an empty reply (whichever thread reads the link), sends no other answer, and
//           pushes the invocations the call queues once it has run, in order with its other
//           pushes
//       op "late": a reply (as below) that came after the browser stopped waiting for it
//           without a word from pagehost (pagehost answered it before its "unwait" came, and
//           the browser stopped waiting for that answer too); its queued invocations are
//           pushed to the page; call id 0, no answer
//   kScriptReply (pagehost to browser) i32 context id, u32 call id, string JSON; sent on the
//       reply connection (the second connection pagehost makes to the link socket) when
//       there is one and the call sent nothing on the link, else on the link after what the
//       call sent there
//       {"v":value} or {"e":exception text}, and "q":[invocations queued to the context
//       while the call ran, in order], which the page runs before the call returns; an
//       unknown or released context answers {"v":undefined} with "gone":true; an empty
//       reply confirms an "unwait".
//   kScriptPush  unused: a pagehost whose push server cannot listen does not run.
//   kVideoFrame  (browser to pagehost) a picture of a video stream
//   (common/link/video_frames.h):
//       pushed to each context showing the stream as the text message
//       {"vf":1,"o":owner,"n":name,"w":width,"h":height,"r":rotation,"t":render time,
//       "k":"v<stream number>"} and one binary message with the packed Y, U and V planes;
//       the page acknowledges it by "k" like any frame.
//   kVideoStreams (pagehost to browser) sent when the first context starts showing a stream
//       and when the last one stops. A page asks with {"video":{"o":owner,"n":name,"on":bool}}
//       on its push connection; a released context stops showing everything.
// An invocation is {"s":sequence,"f":page function id,"a":[arguments]}, plus "k":<stream
// key> when it carries ArrayBuffers (a frame; the page acknowledges it by that key).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/link/script_call_frame.h"
#include "common/task_thread.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "renderer/link_client.h"
#include "renderer/push_server.h"
#include "renderer/renderer_browser.h"
#include "renderer/unwaited_calls.h"
#include "renderer/v8_context_impl.h"
#include "renderer/video_streams.h"

namespace cefshim {

class RendererProcess {
 public:
  // Runs over the connected link |link|; |app| may be null (no handler).
  RendererProcess(std::unique_ptr<LinkClient> link, CefRefPtr<CefApp> app);
  ~RendererProcess();

  // Reads the link until the browser goes away or the socket closes; every context is
  // released and the browser destroyed before it returns. Answers the exit code: 0, or 1
  // at once when the push server could not listen.
  int Run();

  // Counters of pushed frames (pushes carrying ArrayBuffers): sent and replaced while
  // still queued.
  uint64_t frames_sent() const;
  uint64_t frames_dropped() const;

 private:
  class Transport;
  struct ContextEntry {
    CefRefPtr<V8ContextImpl> context;
    CefRefPtr<RendererFrame> frame;
  };

  // Either reader, under read_mutex_: whether |frame| may come now (the start-up list comes
  // first); |*last| when the browser is gone after it.
  bool Admit(const LinkFrameReader::Frame& frame, bool* last);
  // The thread that called Run: reads while the renderer thread is busy. Answers true when
  // the socket has nothing more for now.
  bool ReadOnMainThread();
  // Renderer thread, around its waits (see TaskThread::IdleWatch).
  int BeginRendererWatch(bool* ready);
  void EndRendererWatch(bool readable);
  // Renderer thread: takes the next frame for it to run at once; false when there is none
  // or frames queued earlier must run first.
  bool TakeOnRenderer(LinkFrameReader::Frame* frame);
  void SetRendererReads(bool reads);
  // Under watch_mutex_: starts (|busy|) or stops the main thread's count-down to reading.
  void ArmBusyTimer(bool busy);
  // Either reader: the link is closed, broken or done with; |failed| logs it.
  void EndLink(bool failed);
  // Either reader: takes the browser's "unwait" script call in |frame| (false for any other
  // frame), answering it at once while the call is not answered yet.
  bool OnUnwait(const LinkFrameReader::Frame& frame);
  // Either reader: the browser stops waiting for |call| (renderer_process_calls.cc).
  void StopWaiting(int32_t browser_id, const ScriptCallFrame& call);

  // All of these run on the renderer thread.
  void HandleFrame(const LinkFrameReader::Frame& frame);
  void OnStartup(int32_t browser_id, const std::string& payload);
  void OnProcessMessage(const std::string& payload);
  void OnLifecycle(const std::string& payload);
  void OnScriptCall(const std::string& payload);  // renderer_process_calls.cc
  void CreateContext(int64_t frame_id,
                     int32_t context_id,
                     const std::string& url,
                     bool is_main,
                     int64_t parent_id,
                     const std::string& name);
  // With |sub_frame_gone|, a sub-frame left without a context is removed from the browser
  // (its handlers see it invalid).
  void ReleaseContext(int32_t context_id, bool sub_frame_gone = false);
  void ReleaseFrameContexts(int64_t frame_id);
  void DestroyBrowser();
  void OnPageMessage(int32_t context_id, const std::string& text);
  // Link reading thread: hands a video frame to the contexts showing its stream.
  void OnVideoFrame(const std::shared_ptr<const std::string>& payload);
  void SendVideoInterest(bool shown, const VideoStreams::Key& key);
  // The script calls (renderer_process_calls.cc).
  // The answer to a call whose context is gone.
  static constexpr char kGoneAnswer[] = R"({"v":{"$":"u"},"gone":true})";
  // One queued invocation as the page reads it; its ArrayBuffers go to |binaries| when given.
  static std::string EncodeInvocation(const PageInvocation& invocation,
                                      V8ContextImpl* context,
                                      std::vector<std::shared_ptr<const std::string>>* binaries);
  // Runs the page's call |op| |json| in |entry|'s context and answers its answer, carrying
  // the callbacks it fired. |taken| says, once the call has run, whether anyone takes the
  // answer; when not, the callbacks are pushed and the answer is empty.
  std::string AnswerCall(ContextEntry* entry,
                         const std::string& op,
                         const std::string& json,
                         const std::function<bool()>& taken);
  // AnswerCall's answer before its callbacks; |*carries| when it is an answer of a call
  // that ran, which carries them.
  std::string RunCall(ContextEntry* entry,
                      const std::string& op,
                      const std::string& json,
                      std::vector<PageInvocation>* queued,
                      bool* carries);
  // Runs a native function for a page call; the invocations it queues to its context join
  // |queued| instead of being pushed.
  NativeCallResult CallCollecting(CefRefPtr<V8ContextImpl> context,
                                  CefRefPtr<CefV8Value> function,
                                  CefRefPtr<CefV8Value> receiver,
                                  const CefV8ValueList& arguments,
                                  std::vector<PageInvocation>* queued);
  // Pushes |invocation| to its page, after every invocation pushed before it.
  void PushInvocation(PageInvocation invocation);
  // A slow call that came through the push server; answers the call's answer.
  std::string OnSlowCall(int32_t context_id, const std::string& call);
  // Pushes the invocations queued in |answer| to the page (the call's page gave up waiting).
  void PushLateAnswer(int32_t context_id, const std::string& answer);
  CefRefPtr<CefRenderProcessHandler> handler();

  std::shared_ptr<LinkClient> link_;
  std::shared_ptr<TaskThread> renderer_;
  // One reader of the link at a time; guards first_frame_.
  std::mutex read_mutex_;
  bool first_frame_ = true;
  // Who reads: the renderer thread while it waits on the socket, else the main thread.
  std::mutex watch_mutex_;
  bool renderer_reads_ = false;
  bool link_ended_ = false;
  int stop_fd_ = -1;  // wakes the main thread's waits when the link ends
  // Expires once the renderer thread has been busy for kHandOverMs: the main thread then
  // reads. Armed and disarmed by the renderer thread, which wakes nobody doing so.
  int busy_timer_fd_ = -1;
  static constexpr long kHandOverMs = 1;
  CefRefPtr<CefApp> app_;
  std::shared_ptr<PushServer> push_server_;
  std::shared_ptr<Transport> transport_;
  int32_t browser_id_ = 0;
  bool started_ = false;
  CefRefPtr<RendererBrowser> browser_;
  std::map<int32_t, ContextEntry> contexts_;  // ascending id = creation order
  UnwaitedCalls unwaited_calls_;
  VideoStreams video_streams_;
};

// The renderer role's main (installed through SetRendererProcessMain).
int RunRendererProcess(const CefMainArgs& args,
                       CefRefPtr<CefApp> application,
                       CefRefPtr<CefCommandLine> command_line);

}  // namespace cefshim
