#include "pagehost/files/db_store.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <condition_variable>

#include "include/cef_parser.h"
#include "include/cef_values.h"
#include "tests/support/piped_child.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

namespace pagehost {
namespace {

// The table keeps page contexts and functions without looking inside; here they are
// labels, so a test can tell where each reply went.
std::shared_ptr<const void> Label(const std::string& text) {
  return std::make_shared<const std::string>(text);
}
std::string LabelOf(const std::shared_ptr<const void>& label) {
  return label ? *static_cast<const std::string*>(label.get()) : "-";
}

struct Delivered {
  std::string context;
  std::string function;
  bool is_row;
  bool success;
  std::string text;
};

// How many of this process's descriptors are open on files in |folder|.
int DescriptorsIn(const std::string& folder) {
  char resolved[PATH_MAX];
  if (!realpath(folder.c_str(), resolved))
    return -1;
  const std::string prefix = std::string(resolved) + "/";
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds)
    return -1;
  while (dirent* entry = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t size = readlink(link.c_str(), target, sizeof(target) - 1);
    if (size <= 0)
      continue;
    target[size] = '\0';
    if (std::string(target).rfind(prefix, 0) == 0)
      ++count;
  }
  closedir(fds);
  return count;
}

// While it lives, this process's SQLite connections opened afterwards go through a
// default file system that counts the lock requests another holder refused (SQLITE_BUSY):
// the moment a connection meets another process's transaction. Connections opened through
// it must be closed before it goes.
class RefusedLockWatch {
 public:
  RefusedLockWatch() : real_(sqlite3_vfs_find(nullptr)), vfs_(*real_) {
    vfs_.zName = "refused_lock_watch";
    vfs_.xOpen = &Open;
    watch_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~RefusedLockWatch() {
    sqlite3_vfs_unregister(&vfs_);
    watch_ = nullptr;
  }
  RefusedLockWatch(const RefusedLockWatch&) = delete;
  RefusedLockWatch& operator=(const RefusedLockWatch&) = delete;

  // Waits until a lock request was refused since the last call; false when none was
  // within |timeout|.
  bool WaitRefused(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool seen = refused_.wait_for(lock, timeout, [this] { return refusals_ > 0; });
    refusals_ = 0;
    return seen;
  }

 private:
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    RefusedLockWatch* self = watch_;
    const int rc = self->real_->xOpen(self->real_, name, file, flags, out);
    if (rc != SQLITE_OK || !file->pMethods || !(flags & SQLITE_OPEN_MAIN_DB))
      return rc;
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (!self->real_lock_) {
      self->methods_ = *file->pMethods;
      self->real_lock_ = self->methods_.xLock;
      self->methods_.xLock = &Lock;
    }
    // The real file's methods serve it; only its lock requests pass through here first.
    if (file->pMethods->xLock == self->real_lock_)
      file->pMethods = &self->methods_;
    return rc;
  }

  static int Lock(sqlite3_file* file, int level) {
    RefusedLockWatch* self = watch_;
    const int rc = self->real_lock_(file, level);
    if (rc == SQLITE_BUSY) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      ++self->refusals_;
      self->refused_.notify_all();
    }
    return rc;
  }

  static RefusedLockWatch* watch_;
  sqlite3_vfs* real_;
  sqlite3_vfs vfs_;
  sqlite3_io_methods methods_{};
  int (*real_lock_)(sqlite3_file*, int) = nullptr;
  std::mutex mutex_;
  std::condition_variable refused_;
  int refusals_ = 0;
};

RefusedLockWatch* RefusedLockWatch::watch_ = nullptr;

class DbStoreTest : public ::testing::Test {
 protected:
  DbStoreTest()
      : store_([this] { return DbDir() + "/"; },
               [this](const DbTarget& target, DbReply reply) {
                 // A completion for "gate" holds the loop until the test opens the gate.
                 if (LabelOf(target.function) == "gate")
                   gate_open_.wait();
                 std::lock_guard<std::mutex> lock(mutex_);
                 delivered_.push_back({LabelOf(target.context), LabelOf(target.function),
                                       reply.is_row, reply.success, reply.text});
               }) {
    // The databases live one level down, so a name escaping their folder would land in
    // this test's own folder, where the test can look for it.
    mkdir(DbDir().c_str(), 0700);
  }

  std::string DbDir() const { return dir_.Path("db"); }

  static DbTarget Caller(const std::string& page, const std::string& function) {
    return {Label(page), Label(function)};
  }

  // Everything delivered since the last call.
  std::vector<Delivered> Take() {
    store_.Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(delivered_, {});
  }

  // Runs |sql| on |name| for page A and answers the completion, dropping rows.
  Delivered Run(const std::string& name, const std::string& sql) {
    EXPECT_TRUE(store_.Exec(name, sql, Caller("A", "run")));
    std::vector<Delivered> got = Take();
    return got.empty() ? Delivered{} : got.back();
  }

  void OpenA(const std::string& name) {
    store_.Open(name, 1, Caller("A", "open"));
    std::vector<Delivered> got = Take();
    ASSERT_EQ(1u, got.size());
    ASSERT_TRUE(got[0].success) << got[0].text;
  }

  testsupport::TempDir dir_;
  std::promise<void> gate_;
  std::shared_future<void> gate_open_ = gate_.get_future().share();
  std::mutex mutex_;
  std::vector<Delivered> delivered_;
  DbStore store_;
};

TEST_F(DbStoreTest, RowsArriveBeforeTheirCompletion) {
  store_.Open("lesson.db", 1, Caller("A", "open"));
  std::vector<Delivered> got = Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_TRUE(got[0].success);
  EXPECT_EQ("Opened database successfully:" + DbDir() + "/lesson.db", got[0].text);
  EXPECT_EQ("open", got[0].function);

  Delivered created = Run("lesson.db",
                          "CREATE TABLE t(id INTEGER, name TEXT);"
                          "INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, 'th\"ree');");
  EXPECT_TRUE(created.success);
  EXPECT_EQ("sql exec successfully", created.text);

  ASSERT_TRUE(store_.Exec("lesson.db", "SELECT * FROM t ORDER BY id", Caller("B", "rows")));
  got = Take();
  ASSERT_EQ(4u, got.size());
  const char* rows[] = {R"({"id":"1","name":"one"})", R"({"id":"2","name":""})",
                        R"({"id":"3","name":"th\"ree"})"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(got[i].is_row);
    EXPECT_EQ(rows[i], got[i].text);
    // Rows go to the opener's context, with the function of this call.
    EXPECT_EQ("A", got[i].context);
    EXPECT_EQ("rows", got[i].function);
  }
  EXPECT_FALSE(got[3].is_row);
  EXPECT_TRUE(got[3].success);
  EXPECT_EQ("B", got[3].context);

  Delivered failed = Run("lesson.db", "SELECT * FROM missing");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ("no such table: missing", failed.text);
}

TEST_F(DbStoreTest, RowJsonIsWhatTheEngineWriterWrites) {
  const char* names[] = {"b", "a", "b", "<tag>", "ctl"};
  const char* values[] = {"first", "\xc3\xa9\xe2\x80\xa8", "second", nullptr, "\t\x01\\"};
  const std::string json = DbRowJson(5, const_cast<char**>(values), const_cast<char**>(names));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("b", "second");
  dict->SetString("a", "\xc3\xa9\xe2\x80\xa8");
  dict->SetString("<tag>", "");
  dict->SetString("ctl", "\t\x01\\");
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  EXPECT_EQ(CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString(), json);
}

TEST_F(DbStoreTest, NamesAreOnePlainFileName) {
  struct Case {
    const char* name;
    const char* file;  // null: refused
  } cases[] = {
      {"ok.db", "ok.db"}, {"/lead.db", "lead.db"}, {"../x", nullptr}, {"a/b", nullptr},
      {"a\\b", nullptr},  {"", nullptr},           {"..", nullptr},   {"//x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.Open(c.name, 1, Caller("A", "open"));
    std::vector<Delivered> got = Take();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.file != nullptr, got[0].success) << got[0].text;
    if (c.file) {
      EXPECT_EQ(0, access((DbDir() + "/" + c.file).c_str(), F_OK));
    } else {
      EXPECT_EQ(std::string("invalid database name:") + c.name, got[0].text);
      EXPECT_FALSE(store_.Contains(c.name));
    }
  }
  EXPECT_NE(0, access(dir_.Path("x").c_str(), F_OK));
}

TEST_F(DbStoreTest, FolderBehindLinksOpensButALinkedFileIsRefused) {
  // The data folder's path passes through links (as when a home folder is one); the
  // database file itself being a link is still refused.
  ASSERT_EQ(0, symlink(DbDir().c_str(), dir_.Path("linked").c_str()));
  ASSERT_EQ(0, symlink(dir_.Path("linked").c_str(), dir_.Path("twice").c_str()));
  ASSERT_EQ(0, symlink(dir_.Path("outside.db").c_str(), (DbDir() + "/link.db").c_str()));
  std::vector<Delivered> replies;
  DbStore linked([this] { return dir_.Path("twice") + "/"; },
                 [&replies](const DbTarget&, DbReply reply) {
                   replies.push_back({"", "", reply.is_row, reply.success, reply.text});
                 });
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"plain.db", true}, {"link.db", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linked.Open(c.name, 1, Caller("A", "open"));
    linked.Flush();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(c.opens, replies[0].success) << replies[0].text;
    replies.clear();
  }
  EXPECT_EQ(0, access((DbDir() + "/plain.db").c_str(), F_OK));
  EXPECT_NE(0, access(dir_.Path("outside.db").c_str(), F_OK));
}

TEST_F(DbStoreTest, CloseAndExecNeedTheNameInTheTable) {
  EXPECT_FALSE(store_.Close("never.db", Caller("A", "close")));
  EXPECT_FALSE(store_.Exec("never.db", "SELECT 1", Caller("A", "exec")));
  OpenA("c.db");
  EXPECT_TRUE(store_.Close("c.db", Caller("A", "close")));
  std::vector<Delivered> got = Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_TRUE(got[0].success);
  EXPECT_EQ("Close database successfully:c.db", got[0].text);
  EXPECT_FALSE(store_.Contains("c.db"));
  EXPECT_FALSE(store_.Exec("c.db", "SELECT 1", Caller("A", "exec")));
  // A close queued behind another close finds the entry gone. The loop is held while both
  // are asked for, as when a page calls twice before the loop gets to the first.
  OpenA("c.db");
  EXPECT_TRUE(store_.Exec("c.db", "SELECT 1 WHERE 0", Caller("A", "gate")));
  EXPECT_TRUE(store_.Close("c.db", Caller("A", "first")));
  EXPECT_TRUE(store_.Close("c.db", Caller("A", "second")));
  gate_.set_value();
  got = Take();
  ASSERT_EQ(3u, got.size());
  EXPECT_TRUE(got[1].success);
  EXPECT_FALSE(got[2].success);
  EXPECT_EQ("cannot find database:c.db", got[2].text);
}

TEST_F(DbStoreTest, ReopeningANameClosesTheEarlierConnection) {
  OpenA("r.db");
  // In exclusive locking mode a connection keeps its lock after writing: a leaked
  // connection would lock the next one out.
  EXPECT_TRUE(Run("r.db",
                  "PRAGMA locking_mode=EXCLUSIVE; CREATE TABLE t(a); INSERT INTO t "
                  "VALUES (1);")
                  .success);
  OpenA("r.db");
  Delivered read = Run("r.db", "SELECT count(*) AS n FROM t; INSERT INTO t VALUES (2);");
  EXPECT_TRUE(read.success) << read.text;
}

TEST_F(DbStoreTest, SqlCannotReachOtherFiles) {
  OpenA("s.db");
  testsupport::TempDir elsewhere;
  const std::string target = elsewhere.Path("made.db");
  struct Case {
    std::string sql;
  } cases[] = {
      {"ATTACH '" + target + "' AS x"},
      {"ATTACH 'file:" + target + "?mode=rwc' AS x"},
      {"ATTACH ':memory:' AS m"},
      {"VACUUM INTO '" + target + "'"},
      {"SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_FALSE(Run("s.db", c.sql).success);
  }
  EXPECT_NE(0, access(target.c_str(), F_OK));
  EXPECT_TRUE(Run("s.db", "CREATE TABLE t(a); INSERT INTO t VALUES (1); VACUUM;").success);
  // Defensive mode: the schema cannot be written directly.
  EXPECT_FALSE(Run("s.db", "PRAGMA writable_schema=ON; DELETE FROM sqlite_master;").success);
}

TEST_F(DbStoreTest, ReleasingAnOwnerClosesOnlyItsConnections) {
  OpenA("mine.db");
  store_.Open("theirs.db", 2, Caller("B", "open"));
  Take();
  store_.ReleaseOwner(1);
  Delivered mine = Run("mine.db", "SELECT 1");
  EXPECT_FALSE(mine.success);
  EXPECT_EQ("cannot find database:mine.db", mine.text);
  EXPECT_TRUE(store_.Contains("mine.db"));
  EXPECT_TRUE(Run("theirs.db", "SELECT 1").success);
}

// The bounded wait a process's end uses: it gives up while earlier work is held, and
// answers once that work, the last write behind it included, has run.
TEST_F(DbStoreTest, ABoundedFlushWaitsForEarlierWorkUpToItsLimit) {
  DbStore unused([] { return std::string("/nonexistent/"); }, [](const DbTarget&, DbReply) {});
  EXPECT_TRUE(unused.FlushFor(std::chrono::milliseconds(0)));

  OpenA("page.db");
  ASSERT_TRUE(Run("page.db", "CREATE TABLE t(a)").success);
  ASSERT_TRUE(store_.Exec("page.db", "SELECT 1", Caller("A", "gate")));
  ASSERT_TRUE(store_.Exec("page.db", "INSERT INTO t VALUES (1)", Caller("A", "last")));
  EXPECT_FALSE(store_.FlushFor(std::chrono::milliseconds(10)));
  gate_.set_value();
  EXPECT_TRUE(store_.FlushFor(std::chrono::minutes(5)));
  std::vector<Delivered> got = Take();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ("last", got.back().function);
  EXPECT_TRUE(got.back().success) << got.back().text;
}

// Rows are delivered from inside SQLite's exec, which holds the connection's own lock while
// the store looks the row's target up in its table; the store's end closes the connections
// still open, so it must do that without the table's lock, or the two locks are taken in
// both orders.
TEST_F(DbStoreTest, EndingTheStoreClosesConnectionsThatDeliveredRows) {
  std::mutex rows_mutex;
  std::vector<std::string> rows;
  auto store = std::make_unique<DbStore>([this] { return DbDir() + "/"; },
                                         [&](const DbTarget&, DbReply reply) {
                                           std::lock_guard<std::mutex> lock(rows_mutex);
                                           if (reply.is_row)
                                             rows.push_back(reply.text);
                                         });
  const std::string names[] = {"first.db", "second.db"};
  uintptr_t owner = 1;
  for (const std::string& name : names)
    store->Open(name, owner++, Caller("A", "open"));
  store->Flush();
  for (const std::string& name : names) {
    ASSERT_TRUE(store->Exec(name, "CREATE TABLE t(a); INSERT INTO t VALUES (7); SELECT a FROM t",
                            Caller("A", "rows")));
  }
  store->Flush();
  {
    std::lock_guard<std::mutex> lock(rows_mutex);
    EXPECT_EQ((std::vector<std::string>{R"({"a":"7"})", R"({"a":"7"})"}), rows);
  }
  EXPECT_LE(2, DescriptorsIn(DbDir()));  // each connection holds its file open
  store.reset();
  EXPECT_EQ(0, DescriptorsIn(DbDir()));
}

// Each window has its own pagehost, so two pages may hold the same database name in two
// processes. A statement meeting the other process's transaction waits for it to end
// instead of failing at once with "database is locked". The other side here is the sqlite3
// program, holding its transaction until the test, having seen the store's lock refused,
// tells it to commit.
TEST_F(DbStoreTest, AStatementWaitsForAnotherProcesssTransactionOnTheSameDatabase) {
  struct Case {
    const char* other;  // the other process's open transaction
    const char* sql;    // the page's statement meanwhile
    const char* rows;   // the table afterwards
  } cases[] = {
      {"BEGIN IMMEDIATE; INSERT INTO t VALUES ('other');", "INSERT INTO t VALUES ('page')",
       R"({"a":"first"}{"a":"other"}{"a":"page"})"},
      {"BEGIN; SELECT count(*) FROM t;", "INSERT INTO t VALUES ('page')",
       R"({"a":"first"}{"a":"page"})"},
      {"BEGIN EXCLUSIVE; INSERT INTO t VALUES ('other');", "SELECT a FROM t ORDER BY a",
       R"({"a":"first"}{"a":"other"})"},
  };
  RefusedLockWatch watch;
  std::mutex mutex;
  std::vector<Delivered> replies;
  DbStore store([this] { return DbDir() + "/"; },
                [&](const DbTarget& target, DbReply reply) {
                  std::lock_guard<std::mutex> lock(mutex);
                  replies.push_back({LabelOf(target.context), LabelOf(target.function),
                                     reply.is_row, reply.success, reply.text});
                });
  // The replies of the work posted so far: the rows' text, then the completion's.
  auto take = [&] {
    store.Flush();
    std::lock_guard<std::mutex> lock(mutex);
    std::string rows;
    for (const Delivered& reply : replies)
      rows += reply.is_row ? reply.text : (reply.success ? "" : "failed: ") + reply.text;
    replies.clear();
    return rows;
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const std::string name = "shared" + std::to_string(index++) + ".db";
    store.Open(name, 1, Caller("A", "open"));
    store.Flush();
    ASSERT_TRUE(store.Exec(name, "CREATE TABLE t(a); INSERT INTO t VALUES ('first')",
                           Caller("A", "create")));
    ASSERT_EQ("Opened database successfully:" + DbDir() + "/" + name + "sql exec successfully",
              take());
    testsupport::PipedChild other;
    ASSERT_TRUE(other.Start({"/usr/bin/stdbuf", "-oL", "sqlite3", DbDir() + "/" + name}, true));
    // The other side's commit may meet the page's statement between its attempts, which
    // hold a read lock for a moment; the commit waits that moment out as the store does.
    ASSERT_TRUE(other.Send(".timeout 30000\n" + std::string(c.other) + " SELECT 'held';\n"));
    std::string out;
    ASSERT_TRUE(testsupport::PollUntil(
        [&] {
          other.ReadStdout(&out, 50);
          return out.find("held") != std::string::npos;
        },
        30000))
        << out;

    watch.WaitRefused(std::chrono::milliseconds(0));  // forgets earlier refusals
    ASSERT_TRUE(store.Exec(name, c.sql, Caller("A", "page")));
    ASSERT_TRUE(watch.WaitRefused(std::chrono::seconds(30)));
    ASSERT_TRUE(other.Send("COMMIT;\n"));
    other.CloseStdin();
    EXPECT_EQ(0, other.WaitExit(30000));
    const std::string page = take();
    EXPECT_EQ(std::string::npos, page.find("failed")) << page;
    ASSERT_TRUE(store.Exec(name, "SELECT a FROM t ORDER BY a", Caller("A", "check")));
    EXPECT_EQ(std::string(c.rows) + "sql exec successfully", take());
    ASSERT_TRUE(store.Close(name, Caller("A", "close")));
    take();
  }
}

}  // namespace
}  // namespace pagehost
