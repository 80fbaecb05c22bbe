// DBBridge: the page's "DB" object. Lesson pages open SQLite databases by name in the
// database folder, run SQL text on them and close them (openDB, closeDB, execSql). All
// database work runs on the one "db_loop" of this pagehost (pagehost/files/db_store.h);
// rows and completions come back to the page's function on the renderer thread, rows
// before their completion. The table of databases is shared by every page of this
// pagehost: a database opened by one page can be used by another under the same name.
// Destroying a bridge closes the connections it opened. No listeners, no browser messages.
#pragma once

#include "pagehost/bridges/base_bridge.h"
#include "pagehost/bridges/js_bridge.h"

namespace pagehost {
class DbStore;
}

class DBBridge : public BaseBridge {
 public:
  DBBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser);
  ~DBBridge() override;

  // Puts openDB, closeDB and execSql on |object|.
  void RegisterFunctions(CefRefPtr<CefV8Value> object);

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  // The database table of this pagehost, made on first use (it lives until the process
  // ends).
  static pagehost::DbStore& Store();

  // Called once the engine has ended in this process, before it exits: gives the database
  // work pages started (a last write from a closing page) up to 400 ms to complete, well
  // inside the half second the browser waits before it ends this process itself. Work
  // still running then, an endless query say, is left to the exit.
  static void FinishWrites();

 private:
  // The page methods of "DB", in mounting order.
  static const BridgeMethods<DBBridge>& Methods();
  // openDB / closeDB: needs the name and the page's function.
  void OpenOrClose(bool open, const CefV8ValueList& arguments);
  // execSql: name, statement and the page's function; false with fewer than three.
  void ExecSql(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval);

  bool opened_ = false;  // this bridge has asked to open a database
  IMPLEMENT_BRIDGE_REFCOUNTING(DBBridge);
};

// The factory JSBridge mounts as "DB".
CefRefPtr<BaseBridge> MakeDBBridge(const JSBridge::ChildArgs& args);
