/*
 * Turns the page's database calls into work for one process-wide DbStore and the store's replies
 * back into page function calls. A handler checks its arguments, packs the page's context and
 * function into a DbTarget and passes that to the store, which gives it to DeliverToPage with each
 * reply. The bridge's address is its owner key in the store, so the destructor can release what
 * this bridge opened.
 */
#include "pagehost/bridges/db_bridge.h"

#include <chrono>
#include <memory>
#include <string>

#include "base/common/utf8.h"
#include "ceflib/common/util/events.h"
#include "pagehost/bridges/page_function_call.h"
#include "pagehost/files/db_store.h"
#include "pagehost/pagehost_services.h"

namespace {

// The page side of a database call as the table keeps it.
pagehost::DbTarget TargetOf(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> function) {
  // DeliverToPage casts these pointers back without a type check, so the boxed types here and
  // there must change together.
  return {std::make_shared<CefRefPtr<CefV8Context>>(context),
          std::make_shared<CefRefPtr<CefV8Value>>(function)};
}

// On "db_loop": hands one row or completion to the renderer thread.
void DeliverToPage(const pagehost::DbTarget& target, pagehost::DbReply reply) {
  auto context = std::static_pointer_cast<const CefRefPtr<CefV8Context>>(target.context);
  auto function = std::static_pointer_cast<const CefRefPtr<CefV8Value>>(target.function);
  if (!context || !function)
    return;
  // The V8 values are made inside the function, not on the database loop. A row arrives as one
  // argument, its text; a completion arrives as two, the success flag and the text.
  pagehost::PostPageFunctionCall(*context, *function, [reply = std::move(reply)] {
    if (reply.is_row)
      return CefV8ValueList{CefV8Value::CreateString(reply.text)};
    return CefV8ValueList{CefV8Value::CreateBool(reply.success),
                          CefV8Value::CreateString(reply.text)};
  });
}

// The caller must have checked that index is below the argument count.
bool IsString(const CefV8ValueList& arguments, size_t index) {
  return arguments[index] && arguments[index]->IsString();
}
bool IsFunction(const CefV8ValueList& arguments, size_t index) {
  return arguments[index] && arguments[index]->IsFunction();
}

}  // namespace

DBBridge::DBBridge(CefRefPtr<CefV8Context> context, CefRefPtr<CefBrowser> browser)
    : BaseBridge(context, browser) {}

DBBridge::~DBBridge() {
  // Store() creates the store on first use, so a bridge that never asked for an open does not
  // create one just to release nothing.
  if (opened_)
    Store().ReleaseOwner(reinterpret_cast<uintptr_t>(this));
}

pagehost::DbStore& DBBridge::Store() {
  // The store is never deleted, so no static destructor can take it away from work still running
  // at exit.
  static pagehost::DbStore* store =
      new pagehost::DbStore([] { return plat::WideToUtf8(GetDatabaseDir()); }, &DeliverToPage);
  return *store;
}

void DBBridge::FinishWrites() {
  constexpr std::chrono::milliseconds kFinishLimit{400};
  if (!Store().FlushFor(kFinishLimit))
    util::DebugPrint("database work still running at exit");
}

void DBBridge::RegisterFunctions(CefRefPtr<CefV8Value> object) {
  MountMethods(object, Methods());
}

const BridgeMethods<DBBridge>& DBBridge::Methods() {
  using Self = DBBridge;
  using Call = BridgeCall;
  static const BridgeMethods<DBBridge> methods = {
      {"openDB", [](Self& self, const Call& c) { self.OpenOrClose(true, c.arguments); }},
      {"closeDB", [](Self& self, const Call& c) { self.OpenOrClose(false, c.arguments); }},
      {"execSql", [](Self& self, const Call& c) { self.ExecSql(c.arguments, c.retval); }},
  };
  return methods;
}

bool DBBridge::Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) {
  return DispatchMethod(*this, Methods(), name, object, arguments, retval, exception);
}

void DBBridge::OpenOrClose(bool open, const CefV8ValueList& arguments) {
  // The count is tested first because the index reads after it rely on it. On a mismatch nothing
  // is queued and the page's function is not called.
  if (arguments.size() < 2 || !IsString(arguments, 0) || !IsFunction(arguments, 1))
    return;
  const std::string db_name = arguments[0]->GetStringValue().ToString();
  const pagehost::DbTarget caller = TargetOf(m_v8Context, arguments[1]);
  if (open) {
    // Set before the store answers, so the destructor releases this owner whatever became of the
    // open.
    opened_ = true;
    Store().Open(db_name, reinterpret_cast<uintptr_t>(this), caller);
  } else {
    Store().Close(db_name, caller);
  }
}

void DBBridge::ExecSql(const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval) {
  if (arguments.size() < 3) {
    util::DebugPrint("exec sql args_count= %d < 3 ", static_cast<int>(arguments.size()));
    retval = CefV8Value::CreateBool(false);
    return;
  }
  // Wrong types leave retval unset, unlike too few arguments, which answer false.
  if (!IsString(arguments, 0) || !IsString(arguments, 1) || !IsFunction(arguments, 2))
    return;
  Store().Exec(arguments[0]->GetStringValue().ToString(), arguments[1]->GetStringValue().ToString(),
               TargetOf(m_v8Context, arguments[2]));
}

CefRefPtr<BaseBridge> MakeDBBridge(const JSBridge::ChildArgs& args) {
  CefRefPtr<DBBridge> bridge(new DBBridge(args.context, args.browser));
  bridge->RegisterFunctions(args.object);
  return bridge;
}
