// DbStore: the table of open page databases of this pagehost and the worker loop that does
// their SQLite work ("db_loop", one thread, created by the first call). Pages open a
// database by name, run SQL text on it and close it; rows and completions go back through
// the deliver function the owner gives, in order, from the loop's thread.
//
// Safety: a name is one plain file name in the database folder; an authorizer refuses
// ATTACH of any file but VACUUM's temporary one (so SQL cannot reach other files through
// ATTACH or VACUUM INTO), extension loading stays off and SQLite's defensive mode is on.
//
// Threads: the table is guarded by a mutex; callers look names up on their own thread and
// every change of the table happens on "db_loop", whose tasks look the name up again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace girder {
class EventLoop;
}
struct sqlite3;

namespace pagehost {

// What the table keeps of the page side of a call: the script context and the page's
// function. The store never looks inside; the deliver function does.
struct DbTarget {
  std::shared_ptr<const void> context;
  std::shared_ptr<const void> function;
};

// One answer for the page: a row (a JSON object of column name to text) or a completion.
struct DbReply {
  bool is_row = false;
  bool success = false;  // completions only
  std::string text;      // the row's JSON text, or the completion's message
};

class DbStore {
 public:
  // Called on "db_loop" once per row and completion, in order.
  using Deliver = std::function<void(const DbTarget& target, DbReply reply)>;
  // Answers the database folder (with a trailing "/"); asked on "db_loop" at each open.
  using FolderSource = std::function<std::string()>;

  DbStore(FolderSource folder, Deliver deliver);
  // Stops the loop (tasks not yet run are dropped) and closes every connection.
  ~DbStore();
  DbStore(const DbStore&) = delete;
  DbStore& operator=(const DbStore&) = delete;

  // Opens (creating when missing) the database |name| for the page bridge |owner|; the
  // completion goes to |caller|, and later rows of any exec on the name to |caller|'s
  // context. A name that is not one plain file name completes with false and
  // "invalid database name:" + name. Opening a name again replaces its entry and closes
  // the earlier connection.
  void Open(const std::string& name, uintptr_t owner, DbTarget caller);
  // Closes the database |name|. False, with nothing posted, when the name is not in the
  // table.
  bool Close(const std::string& name, DbTarget caller);
  // Runs |sql| (one or more statements) on |name|: each result row goes to the entry's
  // context and |caller|'s function, then one completion to |caller|. False, with nothing
  // posted, when the name is not in the table.
  bool Exec(const std::string& name, const std::string& sql, DbTarget caller);
  // Closes, on "db_loop", the connections that |owner| opened; their entries stay in the
  // table without a connection ("cannot find database:" + name from then on).
  void ReleaseOwner(uintptr_t owner);

  bool Contains(const std::string& name) const;
  // Returns once every task posted before the call has run.
  void Flush();
  // Waits at most |limit| for every task posted before the call to run; true when they
  // have (or nothing was ever posted). Tasks still running go on after a false answer.
  bool FlushFor(std::chrono::milliseconds limit);

 private:
  struct Entry {
    uintptr_t owner = 0;
    std::shared_ptr<const void> context;
    std::shared_ptr<const void> row_function;
    sqlite3* connection = nullptr;
  };
  struct RowHook;

  void Post(std::function<void()> task);
  // Posts a task that only marks its turn; invalid when the loop was never made.
  std::future<void> PostMarker();
  void RunOpen(const std::string& name, uintptr_t owner, const DbTarget& caller);
  void RunClose(const std::string& name, const DbTarget& caller);
  void RunExec(const std::string& name, const std::string& sql, const DbTarget& caller);
  static int OnRow(void* hook, int columns, char** values, char** names);
  void Complete(const DbTarget& caller, bool success, std::string message);

  const FolderSource folder_;
  const Deliver deliver_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> table_;
  std::mutex loop_mutex_;
  std::unique_ptr<girder::EventLoop> loop_;
};

// The JSON text of one row: an object of column name to text, keys in ascending order (a
// later column of the same name wins), NULL as "".
std::string DbRowJson(int columns, char** values, char** names);

}  // namespace pagehost
