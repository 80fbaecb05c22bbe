/*
 * Implements the CEF value classes on top of ValueNode. A CefValue owns one node, while the
 * dictionary, list and binary classes hold shared pointers to storage. Getters look up a node and
 * answer a default if it is absent or of another type; setters build a new node and store it
 * unless the object is read-only. Containers are deep-copied on the way in but come out as views
 * on the same store, so an edit through a view shows in its parent. Nothing here takes a lock, so
 * threads that share a store must be ordered by the caller.
 */
#include <cmath>
#include <cstring>

#include "common/value_node.h"
#include "include/cef_values.h"

namespace cefshim {

// Like the other factories, sets the type and the one field that belongs to it. The remaining
// fields keep their defaults, and readers must check the type before they use a field.
ValueNode ValueNode::Bool(bool v) {
  ValueNode n;
  n.type = VTYPE_BOOL;
  n.b = v;
  return n;
}

ValueNode ValueNode::Int(int v) {
  ValueNode n;
  n.type = VTYPE_INT;
  n.i = v;
  return n;
}

ValueNode ValueNode::Double(double v) {
  ValueNode n;
  n.type = VTYPE_DOUBLE;
  // NaN is unequal to itself, so storing it would make a node differ from its own copy in Equals.
  n.d = std::isfinite(v) ? v : 0.0;
  return n;
}

ValueNode ValueNode::String(std::string v) {
  ValueNode n;
  n.type = VTYPE_STRING;
  n.s = std::move(v);
  return n;
}

ValueNode ValueNode::Binary(std::shared_ptr<const std::vector<uint8_t>> v) {
  ValueNode n;
  n.type = VTYPE_BINARY;
  // A null pointer becomes an empty vector, because Equals dereferences bin without a check. The
  // bytes are shared, not copied.
  n.bin = v ? std::move(v) : std::make_shared<const std::vector<uint8_t>>();
  return n;
}

ValueNode ValueNode::Dict(std::shared_ptr<DictStore> v) {
  ValueNode n;
  n.type = VTYPE_DICTIONARY;
  // Binary, Dict and List nodes made here never hold a null pointer, which DeepCopy, Equals and
  // IsEmptyContainer count on. The given store is shared with the caller; those who need their own
  // call DeepCopy on the result.
  n.dict = v ? std::move(v) : std::make_shared<DictStore>();
  return n;
}

ValueNode ValueNode::List(std::shared_ptr<ListStore> v) {
  ValueNode n;
  n.type = VTYPE_LIST;
  n.list = v ? std::move(v) : std::make_shared<ListStore>();
  return n;
}

namespace {

bool IsEmptyContainer(const ValueNode& n) {
  return (n.type == VTYPE_DICTIONARY && n.dict->items.empty()) ||
         (n.type == VTYPE_LIST && n.list->items.empty());
}

}  // namespace

// Recursively copies the tree. The first assignment copies scalars and shares the pointers; the
// branches below then swap a dictionary or list for new storage.
ValueNode ValueNode::DeepCopy(bool exclude_empty_children) const {
  ValueNode n = *this;
  if (type == VTYPE_DICTIONARY) {
    auto store = std::make_shared<DictStore>();
    for (const auto& kv : dict->items) {
      ValueNode child = kv.second.DeepCopy(exclude_empty_children);
      // The test comes after the child was copied and pruned, so emptiness travels upwards: in
      // {"a":{"b":{}}} b goes first, which leaves a empty, and a goes too.
      if (exclude_empty_children && IsEmptyContainer(child))
        continue;
      store->items.emplace(kv.first, std::move(child));
    }
    n.dict = std::move(store);
  } else if (type == VTYPE_LIST) {
    auto store = std::make_shared<ListStore>();
    store->items.reserve(list->items.size());
    // List elements are kept even when they are empty containers, because dropping one would shift
    // the indexes after it. Dictionaries inside the elements are still pruned.
    for (const auto& item : list->items)
      store->items.push_back(item.DeepCopy(exclude_empty_children));
    n.list = std::move(store);
  }
  return n;
}

// Compares deeply and without conversion, so the int 2 and the double 2.0 differ.
bool ValueNode::Equals(const ValueNode& o) const {
  if (type != o.type)
    return false;
  switch (type) {
    case VTYPE_INVALID:
    case VTYPE_NULL:
      return true;
    case VTYPE_BOOL:
      return b == o.b;
    case VTYPE_INT:
      return i == o.i;
    case VTYPE_DOUBLE:
      return d == o.d;
    case VTYPE_STRING:
      return s == o.s;
    case VTYPE_BINARY:
      return *bin == *o.bin;
    case VTYPE_DICTIONARY: {
      // Two views of one store are equal without a walk through it.
      if (dict == o.dict)
        return true;
      if (dict->items.size() != o.dict->items.size())
        return false;
      // Both maps are sorted by key, so equal dictionaries line up entry by entry. The size check
      // above keeps c from running past its end.
      auto a = dict->items.begin();
      auto c = o.dict->items.begin();
      for (; a != dict->items.end(); ++a, ++c) {
        if (a->first != c->first || !a->second.Equals(c->second))
          return false;
      }
      return true;
    }
    case VTYPE_LIST: {
      if (list == o.list)
        return true;
      if (list->items.size() != o.list->items.size())
        return false;
      for (size_t k = 0; k < list->items.size(); ++k) {
        if (!list->items[k].Equals(o.list->items[k]))
          return false;
      }
      return true;
    }
  }
  // Reached only by a type value that the switch does not list.
  return false;
}

// Null turns into a null node. Otherwise the deep copy gives the container storage of its own, so
// later edits to the value do not reach it.
ValueNode NodeFromValue(CefRefPtr<CefValue> value) {
  if (!value)
    return ValueNode::Null();
  return value->node().DeepCopy();
}

CefRefPtr<CefValue> ValueFromNode(const ValueNode& node, bool read_only) {
  // Copies the node itself but not the stores behind it. SetInt on the result therefore leaves the
  // container alone, while an edit through its GetDictionary view changes it.
  return new CefValue(std::make_unique<ValueNode>(node), read_only);
}

}  // namespace cefshim

using cefshim::DictStore;
using cefshim::ListStore;
using cefshim::ValueNode;

// ---------------------------------------------------------------------------- CefValue

CefRefPtr<CefValue> CefValue::Create() {
  // A new value starts as VTYPE_NULL, the default type of a node.
  return new CefValue(std::make_unique<ValueNode>());
}

// Takes ownership of the node, which must not be null because the methods use it unchecked.
CefValue::CefValue(std::unique_ptr<ValueNode> node, bool read_only)
    : node_(std::move(node)), read_only_(read_only) {}

CefValue::~CefValue() = default;

// Asks about shared storage, not equal content. Two CefValue objects that both hold the int 3 are
// not the same, while two that share one dictionary store are.
bool CefValue::IsSame(CefRefPtr<CefValue> that) {
  if (!that)
    return false;
  if (that.get() == this)
    return true;
  const ValueNode& a = *node_;
  const ValueNode& b = that->node();
  if (a.type != b.type)
    return false;
  switch (a.type) {
    case VTYPE_DICTIONARY:
      return a.dict == b.dict;
    case VTYPE_LIST:
      return a.list == b.list;
    case VTYPE_BINARY:
      return a.bin == b.bin;
    default:
      return false;
  }
}

bool CefValue::IsEqual(CefRefPtr<CefValue> that) {
  return that && node_->Equals(that->node());
}

CefRefPtr<CefValue> CefValue::Copy() {
  return new CefValue(std::make_unique<ValueNode>(node_->DeepCopy()));
}

CefValueType CefValue::GetType() {
  return node_->type;
}

bool CefValue::GetBool() {
  return node_->type == VTYPE_BOOL && node_->b;
}

// Doubles are not converted, not even whole ones: 1.0 reads as 0.
int CefValue::GetInt() {
  return node_->type == VTYPE_INT ? node_->i : 0;
}

double CefValue::GetDouble() {
  if (node_->type == VTYPE_DOUBLE)
    return node_->d;
  // An int is widened, since a double holds each 32-bit int exactly.
  if (node_->type == VTYPE_INT)
    return node_->i;
  return 0.0;
}

CefString CefValue::GetString() {
  return node_->type == VTYPE_STRING ? CefString(node_->s) : CefString();
}

CefRefPtr<CefBinaryValue> CefValue::GetBinary() {
  if (node_->type != VTYPE_BINARY)
    return nullptr;
  // The new object shares the bytes, which is cheap and harmless because they are const.
  return new CefBinaryValue(node_->bin);
}

// Returns a view on the node's own store, so edits through it change this value. The view inherits
// read_only_, or it would be a way around it. If this value is set to something else later, the
// view keeps the old store alive but is no longer tied to the value.
CefRefPtr<CefDictionaryValue> CefValue::GetDictionary() {
  if (node_->type != VTYPE_DICTIONARY)
    return nullptr;
  return new CefDictionaryValue(node_->dict, true, read_only_);
}

CefRefPtr<CefListValue> CefValue::GetList() {
  if (node_->type != VTYPE_LIST)
    return nullptr;
  return new CefListValue(node_->list, true, read_only_);
}

// Like the other setters, replaces the whole node, so nothing of the earlier type stays behind and
// its share of any store is released.
bool CefValue::SetNull() {
  if (read_only_)
    return false;
  *node_ = ValueNode::Null();
  return true;
}

bool CefValue::SetBool(bool value) {
  if (read_only_)
    return false;
  *node_ = ValueNode::Bool(value);
  return true;
}

bool CefValue::SetInt(int value) {
  if (read_only_)
    return false;
  *node_ = ValueNode::Int(value);
  return true;
}

bool CefValue::SetDouble(double value) {
  if (read_only_)
    return false;
  *node_ = ValueNode::Double(value);
  return true;
}

bool CefValue::SetString(const CefString& value) {
  if (read_only_)
    return false;
  *node_ = ValueNode::String(value.ToString());
  return true;
}

// Needs no deep copy, because the shared bytes cannot change.
bool CefValue::SetBinary(CefRefPtr<CefBinaryValue> value) {
  if (read_only_ || !value)
    return false;
  *node_ = ValueNode::Binary(value->bytes());
  return true;
}

bool CefValue::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  if (read_only_ || !value)
    return false;
  // The copy is complete before the node is replaced, so a view of this value's own dictionary is
  // valid input. Later edits through the argument do not show here.
  ValueNode copy = ValueNode::Dict(value->store()).DeepCopy();
  *node_ = std::move(copy);
  return true;
}

bool CefValue::SetList(CefRefPtr<CefListValue> value) {
  if (read_only_ || !value)
    return false;
  ValueNode copy = ValueNode::List(value->store()).DeepCopy();
  *node_ = std::move(copy);
  return true;
}

// ---------------------------------------------------------------------- CefBinaryValue

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
  // Null data is accepted with size 0 and makes an empty object; null with any other size gives
  // null.
  if (!data && data_size != 0)
    return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Copies the bytes, so the caller may free or reuse its buffer right after the call.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(p, p + data_size);
  return new CefBinaryValue(std::move(bytes));
}

// Keeps bytes_ non-null, which the methods below depend on.
CefBinaryValue::CefBinaryValue(std::shared_ptr<const std::vector<uint8_t>> bytes)
    : bytes_(bytes ? std::move(bytes) : std::make_shared<const std::vector<uint8_t>>()) {}

// True only if both share one buffer. After Copy, IsSame is false and IsEqual is true.
bool CefBinaryValue::IsSame(CefRefPtr<CefBinaryValue> that) {
  return that && that->bytes_ == bytes_;
}

bool CefBinaryValue::IsEqual(CefRefPtr<CefBinaryValue> that) {
  return that && *that->bytes_ == *bytes_;
}

CefRefPtr<CefBinaryValue> CefBinaryValue::Copy() {
  return new CefBinaryValue(std::make_shared<const std::vector<uint8_t>>(*bytes_));
}

size_t CefBinaryValue::GetSize() {
  return bytes_->size();
}

size_t CefBinaryValue::GetData(void* buffer, size_t buffer_size, size_t data_offset) {
  // Checking the offset first keeps the subtraction below from wrapping around.
  if (!buffer || data_offset >= bytes_->size())
    return 0;
  // Copies what fits and what is there: with 6 bytes, offset 4 and a buffer of 10, that is min(10,
  // 2) = 2.
  size_t n = std::min(buffer_size, bytes_->size() - data_offset);
  std::memcpy(buffer, bytes_->data() + data_offset, n);
  return n;
}

// The pointer stays valid only while this object or another holder keeps the bytes alive.
const void* CefBinaryValue::GetRawData() {
  return bytes_->data();
}

// ------------------------------------------------------------------ CefDictionaryValue

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
  // A free-standing dictionary: writable and not owned by a container.
  return new CefDictionaryValue(std::make_shared<DictStore>(), false, false);
}

// Holds a share of the store, so a view outlives the removal of its key from the parent; from then
// on its edits stay in the detached store.
CefDictionaryValue::CefDictionaryValue(std::shared_ptr<DictStore> store, bool owned, bool read_only)
    : store_(store ? std::move(store) : std::make_shared<DictStore>()),
      owned_(owned),
      read_only_(read_only) {}

bool CefDictionaryValue::IsSame(CefRefPtr<CefDictionaryValue> that) {
  return that && that->store_ == store_;
}

bool CefDictionaryValue::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  // Wraps both stores in temporary nodes to reuse Equals; only pointers are copied.
  return that && ValueNode::Dict(store_).Equals(ValueNode::Dict(that->store_));
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy(bool exclude_empty_children) {
  // Pruning applies to children, so the result is an empty dictionary and not null when nothing is
  // left.
  ValueNode copy = ValueNode::Dict(store_).DeepCopy(exclude_empty_children);
  return new CefDictionaryValue(copy.dict, false, false);
}

size_t CefDictionaryValue::GetSize() {
  return store_->items.size();
}

bool CefDictionaryValue::Clear() {
  if (read_only_)
    return false;
  store_->items.clear();
  return true;
}

bool CefDictionaryValue::HasKey(const CefString& key) {
  return Find(key) != nullptr;
}

// Appends to the list without clearing it, in the byte order of the UTF-8 keys.
bool CefDictionaryValue::GetKeys(KeyList& keys) {
  for (const auto& kv : store_->items)
    keys.push_back(CefString(kv.first));
  return true;
}

bool CefDictionaryValue::Remove(const CefString& key) {
  if (read_only_)
    return false;
  // False means either that the key was absent or that the dictionary is read-only.
  return store_->items.erase(key.ToString()) > 0;
}

// The shared lookup behind HasKey and the getters. The pointer is good only until its entry is
// removed, so callers use it at once and do not store it.
const ValueNode* CefDictionaryValue::Find(const CefString& key) const {
  auto it = store_->items.find(key.ToString());
  return it == store_->items.end() ? nullptr : &it->second;
}

CefValueType CefDictionaryValue::GetType(const CefString& key) {
  const ValueNode* n = Find(key);
  // Tells a missing key, VTYPE_INVALID, from a stored null, VTYPE_NULL.
  return n ? n->type : VTYPE_INVALID;
}

CefRefPtr<CefValue> CefDictionaryValue::GetValue(const CefString& key) {
  const ValueNode* n = Find(key);
  // Scalars in the result are copies; a dictionary or list in it is still the stored one, with
  // this object's read-only state passed on.
  return n ? cefshim::ValueFromNode(*n, read_only_) : nullptr;
}

bool CefDictionaryValue::GetBool(const CefString& key) {
  const ValueNode* n = Find(key);
  return n && n->type == VTYPE_BOOL && n->b;
}

int CefDictionaryValue::GetInt(const CefString& key) {
  const ValueNode* n = Find(key);
  return n && n->type == VTYPE_INT ? n->i : 0;
}

double CefDictionaryValue::GetDouble(const CefString& key) {
  const ValueNode* n = Find(key);
  if (!n)
    return 0.0;
  if (n->type == VTYPE_DOUBLE)
    return n->d;
  return n->type == VTYPE_INT ? n->i : 0.0;
}

CefString CefDictionaryValue::GetString(const CefString& key) {
  const ValueNode* n = Find(key);
  return n && n->type == VTYPE_STRING ? CefString(n->s) : CefString();
}

CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) {
  const ValueNode* n = Find(key);
  return n && n->type == VTYPE_BINARY ? new CefBinaryValue(n->bin) : nullptr;
}

// A missing key and an entry of another type both give null, so the caller must check before using
// the view.
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) {
  const ValueNode* n = Find(key);
  return n && n->type == VTYPE_DICTIONARY ? new CefDictionaryValue(n->dict, true, read_only_)
                                          : nullptr;
}

CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) {
  const ValueNode* n = Find(key);
  return n && n->type == VTYPE_LIST ? new CefListValue(n->list, true, read_only_) : nullptr;
}

// The typed setters end here, so this one read-only check covers them. An existing entry is
// replaced together with its type; views taken of the old child keep the old store.
bool CefDictionaryValue::Set(const CefString& key, ValueNode&& node) {
  if (read_only_)
    return false;
  store_->items[key.ToString()] = std::move(node);
  return true;
}

// A null pointer is refused and does not store a null; SetNull is the call for that.
bool CefDictionaryValue::SetValue(const CefString& key, CefRefPtr<CefValue> value) {
  if (!value)
    return false;
  return Set(key, cefshim::NodeFromValue(value));
}

bool CefDictionaryValue::SetNull(const CefString& key) {
  return Set(key, ValueNode::Null());
}

bool CefDictionaryValue::SetBool(const CefString& key, bool value) {
  return Set(key, ValueNode::Bool(value));
}

bool CefDictionaryValue::SetInt(const CefString& key, int value) {
  return Set(key, ValueNode::Int(value));
}

bool CefDictionaryValue::SetDouble(const CefString& key, double value) {
  return Set(key, ValueNode::Double(value));
}

bool CefDictionaryValue::SetString(const CefString& key, const CefString& value) {
  return Set(key, ValueNode::String(value.ToString()));
}

bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  if (!value)
    return false;
  return Set(key, ValueNode::Binary(value->bytes()));
}

bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  if (!value)
    return false;
  // The copy is made before Set touches the map. Setting a dictionary into itself therefore stores
  // a snapshot of its earlier content, not a cycle.
  return Set(key, ValueNode::Dict(value->store()).DeepCopy());
}

bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  if (!value)
    return false;
  return Set(key, ValueNode::List(value->store()).DeepCopy());
}

// ------------------------------------------------------------------------ CefListValue

CefRefPtr<CefListValue> CefListValue::Create() {
  return new CefListValue(std::make_shared<ListStore>(), false, false);
}

// A null store is replaced by an empty one, so the methods can use store_ unchecked.
CefListValue::CefListValue(std::shared_ptr<ListStore> store, bool owned, bool read_only)
    : store_(store ? std::move(store) : std::make_shared<ListStore>()),
      owned_(owned),
      read_only_(read_only) {}

bool CefListValue::IsSame(CefRefPtr<CefListValue> that) {
  return that && that->store_ == store_;
}

bool CefListValue::IsEqual(CefRefPtr<CefListValue> that) {
  return that && ValueNode::List(store_).Equals(ValueNode::List(that->store_));
}

CefRefPtr<CefListValue> CefListValue::Copy() {
  ValueNode copy = ValueNode::List(store_).DeepCopy();
  return new CefListValue(copy.list, false, false);
}

// Shrinking drops elements from the end; growing appends VTYPE_NULL nodes.
bool CefListValue::SetSize(size_t size) {
  if (read_only_)
    return false;
  store_->items.resize(size);
  return true;
}

size_t CefListValue::GetSize() {
  return store_->items.size();
}

bool CefListValue::Clear() {
  if (read_only_)
    return false;
  store_->items.clear();
  return true;
}

bool CefListValue::Remove(size_t index) {
  if (read_only_ || index >= store_->items.size())
    return false;
  // Later elements move down by one, so removing index 1 from [a,b,c] leaves c at index 1.
  store_->items.erase(store_->items.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Bounds-checked access for the getters: null past the end, which they turn into their default.
// The pointer is lost as soon as the vector grows, so it must not be held across a Set.
const ValueNode* CefListValue::At(size_t index) const {
  return index < store_->items.size() ? &store_->items[index] : nullptr;
}

CefValueType CefListValue::GetType(size_t index) {
  const ValueNode* n = At(index);
  return n ? n->type : VTYPE_INVALID;
}

CefRefPtr<CefValue> CefListValue::GetValue(size_t index) {
  const ValueNode* n = At(index);
  return n ? cefshim::ValueFromNode(*n, read_only_) : nullptr;
}

bool CefListValue::GetBool(size_t index) {
  const ValueNode* n = At(index);
  return n && n->type == VTYPE_BOOL && n->b;
}

int CefListValue::GetInt(size_t index) {
  const ValueNode* n = At(index);
  return n && n->type == VTYPE_INT ? n->i : 0;
}

// Follows the same rule as CefValue: an int is widened, and other types and indexes past the end
// give 0.0.
double CefListValue::GetDouble(size_t index) {
  const ValueNode* n = At(index);
  if (!n)
    return 0.0;
  if (n->type == VTYPE_DOUBLE)
    return n->d;
  return n->type == VTYPE_INT ? n->i : 0.0;
}

CefString CefListValue::GetString(size_t index) {
  const ValueNode* n = At(index);
  return n && n->type == VTYPE_STRING ? CefString(n->s) : CefString();
}

CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t index) {
  const ValueNode* n = At(index);
  return n && n->type == VTYPE_BINARY ? new CefBinaryValue(n->bin) : nullptr;
}

CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) {
  const ValueNode* n = At(index);
  return n && n->type == VTYPE_DICTIONARY ? new CefDictionaryValue(n->dict, true, read_only_)
                                          : nullptr;
}

// The view shares the stored child, so appending through it lengthens the nested list in place.
CefRefPtr<CefListValue> CefListValue::GetList(size_t index) {
  const ValueNode* n = At(index);
  return n && n->type == VTYPE_LIST ? new CefListValue(n->list, true, read_only_) : nullptr;
}

bool CefListValue::Set(size_t index, ValueNode&& node) {
  if (read_only_)
    return false;
  // Fills the gap with nulls: index 2 on an empty list gives size 3. The resize may move the
  // elements, but node is a separate object of the caller and stays valid.
  if (index >= store_->items.size())
    store_->items.resize(index + 1);
  store_->items[index] = std::move(node);
  return true;
}

bool CefListValue::SetValue(size_t index, CefRefPtr<CefValue> value) {
  if (!value)
    return false;
  return Set(index, cefshim::NodeFromValue(value));
}

bool CefListValue::SetNull(size_t index) {
  return Set(index, ValueNode::Null());
}

bool CefListValue::SetBool(size_t index, bool value) {
  return Set(index, ValueNode::Bool(value));
}

bool CefListValue::SetInt(size_t index, int value) {
  return Set(index, ValueNode::Int(value));
}

bool CefListValue::SetDouble(size_t index, double value) {
  return Set(index, ValueNode::Double(value));
}

bool CefListValue::SetString(size_t index, const CefString& value) {
  return Set(index, ValueNode::String(value.ToString()));
}

bool CefListValue::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  if (!value)
    return false;
  // Passes the shared bytes on, as the list cannot change them.
  return Set(index, ValueNode::Binary(value->bytes()));
}

bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  if (!value)
    return false;
  return Set(index, ValueNode::Dict(value->store()).DeepCopy());
}

bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value) {
  if (!value)
    return false;
  // Copies before Set can resize the list, so a list [5] set into itself at index 1 becomes
  // [5,[5]].
  return Set(index, ValueNode::List(value->store()).DeepCopy());
}
