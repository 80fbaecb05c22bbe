#include "pagehost/files/db_store.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <future>
#include <utility>
#include <vector>

#include "base/common/json_escape.h"
#include "base/common/names.h"
#include "base/girder/event_loop.h"
#include "ceflib/common/util/events.h"

namespace pagehost {
namespace {

// Lets ATTACH through only for VACUUM's temporary database (an empty file name), so SQL
// text cannot open or create files anywhere through ATTACH or VACUUM INTO.
int Authorize(void*, int action, const char* file, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH)
    return file && file[0] == '\0' ? SQLITE_OK : SQLITE_DENY;
  return SQLITE_OK;
}

// |folder| with every symbolic link in it resolved, ending in a separator; |folder| itself
// when it cannot be resolved (the open then fails on it). SQLite's no-follow flag refuses a
// link anywhere in a path, so it is given a path whose only possible link is the file.
std::string ResolvedFolder(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (!real)
    return folder;
  std::string resolved(real);
  free(real);
  if (resolved.empty() || resolved.back() != '/')
    resolved += '/';
  return resolved;
}

// The file name a page's database name stands for: one plain name, after one leading
// separator is dropped. Empty when refused.
std::string FileNameOf(const std::string& name) {
  std::string file = name;
  if (!file.empty() && (file[0] == '/' || file[0] == '\\'))
    file.erase(0, 1);
  return plat::IsPlainName(file) ? file : std::string();
}

// How long a statement waits for another connection's lock on its database (a page of
// another window, each window having its own pagehost, holding a transaction on the same
// name) before it fails with "database is locked".
constexpr int kBusyWaitMs = 5000;

void CloseQuietly(sqlite3* connection) {
  if (connection)
    sqlite3_close_v2(connection);
}

}  // namespace

struct DbStore::RowHook {
  DbStore* store;
  const std::string* name;
};

std::string DbRowJson(int columns, char** values, char** names) {
  std::map<std::string, std::string> row;
  for (int i = 0; i < columns; ++i)
    row[names[i] ? names[i] : ""] = values[i] ? values[i] : "";
  std::string out = "{";
  for (const auto& [key, value] : row) {
    if (out.size() > 1)
      out += ',';
    plat::AppendJsonString(out, key);
    out += ':';
    plat::AppendJsonString(out, value);
  }
  out += '}';
  return out;
}

DbStore::DbStore(FolderSource folder, Deliver deliver)
    : folder_(std::move(folder)), deliver_(std::move(deliver)) {}

DbStore::~DbStore() {
  {
    std::lock_guard<std::mutex> lock(loop_mutex_);
    loop_.reset();
  }
  // Closed after the table's lock is let go, as everywhere else: SQLite takes the
  // connection's own lock, and rows take the table's lock while holding that one.
  std::vector<sqlite3*> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [name, entry] : table_) {
      if (entry.connection)
        closing.push_back(std::exchange(entry.connection, nullptr));
    }
  }
  for (sqlite3* connection : closing)
    CloseQuietly(connection);
}

void DbStore::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(loop_mutex_);
  if (!loop_)
    loop_ = std::make_unique<girder::EventLoop>("db_loop", 1);
  loop_->Post(std::move(task));
}

void DbStore::Open(const std::string& name, uintptr_t owner, DbTarget caller) {
  Post([this, name, owner, caller = std::move(caller)] { RunOpen(name, owner, caller); });
}

bool DbStore::Close(const std::string& name, DbTarget caller) {
  if (!Contains(name))
    return false;
  Post([this, name, caller = std::move(caller)] { RunClose(name, caller); });
  return true;
}

bool DbStore::Exec(const std::string& name, const std::string& sql, DbTarget caller) {
  if (!Contains(name))
    return false;
  Post([this, name, sql, caller = std::move(caller)] { RunExec(name, sql, caller); });
  return true;
}

void DbStore::ReleaseOwner(uintptr_t owner) {
  Post([this, owner] {
    std::vector<sqlite3*> closing;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [name, entry] : table_) {
        if (entry.owner == owner && entry.connection)
          closing.push_back(std::exchange(entry.connection, nullptr));
      }
    }
    for (sqlite3* connection : closing)
      CloseQuietly(connection);
  });
}

bool DbStore::Contains(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_.count(name) != 0;
}

std::future<void> DbStore::PostMarker() {
  {
    std::lock_guard<std::mutex> lock(loop_mutex_);
    if (!loop_)
      return {};
  }
  // Shared: a bounded wait may give up before the marker's turn comes.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> turn = done->get_future();
  Post([done] { done->set_value(); });
  return turn;
}

void DbStore::Flush() {
  std::future<void> turn = PostMarker();
  if (turn.valid())
    turn.wait();
}

bool DbStore::FlushFor(std::chrono::milliseconds limit) {
  std::future<void> turn = PostMarker();
  return !turn.valid() || turn.wait_for(limit) == std::future_status::ready;
}

void DbStore::Complete(const DbTarget& caller, bool success, std::string message) {
  DbReply reply;
  reply.success = success;
  reply.text = std::move(message);
  deliver_(caller, std::move(reply));
}

void DbStore::RunOpen(const std::string& name, uintptr_t owner, const DbTarget& caller) {
  const std::string file = FileNameOf(name);
  if (file.empty()) {
    util::DebugPrint("invalid database name: %s", name.c_str());
    Complete(caller, false, "invalid database name:" + name);
    return;
  }
  const std::string folder = folder_();
  const std::string path = folder + file;
  sqlite3* connection = nullptr;
  // The folder's path may pass through links; a link at the file itself is refused.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  const std::string opened = ResolvedFolder(folder) + file;
  const int rc = sqlite3_open_v2(opened.c_str(), &connection, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
    CloseQuietly(connection);
    util::DebugPrint("Can't open database: %s with errormessage: %s\n", path.c_str(),
                     message.c_str());
    Complete(caller, false, message);
    return;
  }
  sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_set_authorizer(connection, Authorize, nullptr);
  sqlite3_busy_timeout(connection, kBusyWaitMs);

  sqlite3* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = table_[name];
    replaced = std::exchange(entry.connection, connection);
    entry.owner = owner;
    entry.context = caller.context;
    entry.row_function.reset();
  }
  CloseQuietly(replaced);
  const std::string message = "Opened database successfully:" + path;
  util::DebugPrint("%s", message.c_str());
  Complete(caller, true, message);
}

void DbStore::RunClose(const std::string& name, const DbTarget& caller) {
  sqlite3* connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = table_.find(name);
    if (it != table_.end()) {
      connection = it->second.connection;
      table_.erase(it);
    }
  }
  if (!connection) {
    Complete(caller, false, "cannot find database:" + name);
    return;
  }
  if (sqlite3_close(connection) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(connection);
    util::DebugPrint("Can't close database: %s with errormessage: %s\n", name.c_str(),
                     message.c_str());
    // The entry is gone; the connection goes as soon as SQLite can let it go.
    CloseQuietly(connection);
    Complete(caller, false, message);
    return;
  }
  const std::string message = "Close database successfully:" + name;
  util::DebugPrint("%s", message.c_str());
  Complete(caller, true, message);
}

void DbStore::RunExec(const std::string& name, const std::string& sql, const DbTarget& caller) {
  sqlite3* connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = table_.find(name);
    if (it != table_.end() && it->second.connection) {
      connection = it->second.connection;
      it->second.row_function = caller.function;
    }
  }
  if (!connection) {
    Complete(caller, false, "cannot find database:" + name);
    return;
  }
  RowHook hook{this, &name};
  char* error = nullptr;
  if (sqlite3_exec(connection, sql.c_str(), &DbStore::OnRow, &hook, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(connection);
    sqlite3_free(error);
    util::DebugPrint("SQL error: %s", message.c_str());
    Complete(caller, false, message);
    return;
  }
  util::DebugPrint("sql exec successfully");
  Complete(caller, true, "sql exec successfully");
}

int DbStore::OnRow(void* data, int columns, char** values, char** names) {
  const RowHook& hook = *static_cast<RowHook*>(data);
  DbReply reply;
  reply.is_row = true;
  reply.text = DbRowJson(columns, values, names);
  DbTarget target;
  {
    std::lock_guard<std::mutex> lock(hook.store->mutex_);
    auto it = hook.store->table_.find(*hook.name);
    if (it == hook.store->table_.end())
      return 1;
    target.context = it->second.context;
    target.function = it->second.row_function;
  }
  if (target.function)
    hook.store->deliver_(target, std::move(reply));
  return 0;
}

}  // namespace pagehost
