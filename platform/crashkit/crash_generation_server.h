// The crash server: accepts crash clients of this user on a Unix socket, writes a dump of a
// client that reports a crash (the debugger's core writer, gcore, attaches to it; without
// gdb a small JSON record stands in) and tells its owner through four callbacks, called on
// the server's own threads (one per connected client).
//
// A peer is accepted only when it runs under our uid and the pid it registers is the pid
// the kernel reports for the socket (SO_PEERCRED), so no process can have another dumped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/crashkit/client_info.h"

namespace crashkit {

class CrashGenerationServer {
 public:
  using OnClientConnectedCallback = void (*)(void* context, const ClientInfo* client_info);
  using OnClientDumpRequestCallback = void (*)(void* context,
                                               const ClientInfo* client_info,
                                               const std::wstring* file_path);
  using OnClientExitedCallback = void (*)(void* context, const ClientInfo* client_info);
  using OnClientUploadRequestCallback = void (*)(void* context, uint32_t crash_id);

  // pipe_security is accepted for shape only: the socket's folder is private (0700).
  CrashGenerationServer(const std::wstring& pipe_name,
                        void* pipe_security,
                        OnClientConnectedCallback connect_callback,
                        void* connect_context,
                        OnClientDumpRequestCallback dump_callback,
                        void* dump_context,
                        OnClientExitedCallback exit_callback,
                        void* exit_context,
                        OnClientUploadRequestCallback upload_request_callback,
                        void* upload_context,
                        bool generate_dumps,
                        const std::wstring* dump_path);
  ~CrashGenerationServer();

  CrashGenerationServer(const CrashGenerationServer&) = delete;
  CrashGenerationServer& operator=(const CrashGenerationServer&) = delete;

  // Binds the socket and starts accepting. False when the socket cannot be made or another
  // server answers on it already.
  bool Start();

  const std::string& socket_path() const { return socket_path_; }
  // The client threads still kept, after joining those whose client has gone.
  size_t ClientThreadCount();

 private:
  void AcceptLoop();
  void ServeClient(int fd, std::shared_ptr<std::atomic<bool>> done);
  // Joins the threads of clients that have gone; the caller holds clients_mutex_.
  void JoinFinishedClients();
  void ForgetClient(int fd);
  bool WriteDump(const ClientInfo& client, std::string* dump_id, std::wstring* dump_file);

  std::wstring pipe_name_;
  OnClientConnectedCallback connect_callback_;
  void* connect_context_;
  OnClientDumpRequestCallback dump_callback_;
  void* dump_context_;
  OnClientExitedCallback exit_callback_;
  void* exit_context_;
  OnClientUploadRequestCallback upload_callback_;
  void* upload_context_;
  bool generate_dumps_;
  std::string dump_path_;

  std::string socket_path_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex clients_mutex_;
  struct ClientThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set as the thread's last step
  };
  std::vector<ClientThread> client_threads_;
  std::vector<int> client_fds_;
};

}  // namespace crashkit
