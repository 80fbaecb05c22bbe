// The engine's request, upload-data and response records, kept in memory.
#include <atomic>
#include <cstring>
#include <mutex>

#include "include/cef_request.h"
#include "include/cef_response.h"

namespace cefshim {
namespace {

// Folds only A to Z, by adding 32, so "Content-Type" equals "content-type" while characters
// outside ASCII must match exactly. The length test comes first because the loop indexes both
// strings with one counter.
bool SameHeaderName(const CefString& a, const CefString& b) {
  const std::wstring& x = a.wide();
  const std::wstring& y = b.wide();
  if (x.size() != y.size())
    return false;
  for (size_t i = 0; i < x.size(); ++i) {
    wchar_t cx = x[i] >= L'A' && x[i] <= L'Z' ? x[i] + 32 : x[i];
    wchar_t cy = y[i] >= L'A' && y[i] <= L'Z' ? y[i] + 32 : y[i];
    if (cx != cy)
      return false;
  }
  return true;
}

// Scans linearly because the map's own key order need not ignore case. Returns the first match in
// map order, or an empty string, so a caller can't tell a missing header from one with an empty
// value.
template <typename Map>
CefString FindHeader(const Map& map, const CefString& name) {
  for (const auto& kv : map) {
    if (SameHeaderName(kv.first, name))
      return kv.second;
  }
  return CefString();
}

// Without overwrite, an existing header in any letter case wins and the new value is dropped;
// nothing is appended beside it. With overwrite, one entry remains and it keeps the spelling of
// its old key: setting "accept" over "Accept" changes the value under "Accept".
template <typename Map>
void SetHeader(Map& map, const CefString& name, const CefString& value, bool overwrite) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (SameHeaderName(it->first, name)) {
      if (!overwrite)
        return;
      // Replace the first, drop the others.
      it->second = value;
      // Starts after the updated entry and continues from the iterator that erase returns, since
      // the erased one is no longer valid.
      for (auto next = std::next(it); next != map.end();) {
        if (SameHeaderName(next->first, name))
          next = map.erase(next);
        else
          ++next;
      }
      return;
    }
  }
  map.emplace(name, value);
}

// Holds either a file name or bytes, with type_ telling which. Each setter goes through SetToEmpty
// first, so the previous content never lingers beside the new one.
class PostDataElementImpl : public CefPostDataElement {
 public:
  bool IsReadOnly() override { return read_only_; }
  void SetToEmpty() override {
    if (read_only_)
      return;
    type_ = PDE_TYPE_EMPTY;
    bytes_.clear();
    file_.clear();
  }
  void SetToFile(const CefString& fileName) override {
    if (read_only_)
      return;
    SetToEmpty();
    // Must follow SetToEmpty, which resets the type as well as the content.
    type_ = PDE_TYPE_FILE;
    file_ = fileName;
  }
  void SetToBytes(size_t size, const void* bytes) override {
    // A null pointer is accepted only with size zero, which gives an element of bytes type with no
    // content. Null with a nonzero size leaves the element as it was.
    if (read_only_ || (!bytes && size))
      return;
    SetToEmpty();
    type_ = PDE_TYPE_BYTES;
    const char* p = static_cast<const char*>(bytes);
    bytes_.assign(p, p + size);
  }
  Type GetType() override { return type_; }
  CefString GetFile() override { return file_; }
  size_t GetBytesCount() override { return bytes_.size(); }
  // Copies from the start on each call and keeps no read position. With 10 bytes stored, a size of
  // 4 copies and returns 4, and a size of 20 returns 10. A null buffer returns 0, so the full
  // length has to come from GetBytesCount.
  size_t GetBytes(size_t size, void* bytes) override {
    size_t n = std::min(size, bytes_.size());
    if (bytes && n)
      std::memcpy(bytes, bytes_.data(), n);
    return bytes ? n : 0;
  }
  void MakeReadOnly() { read_only_ = true; }

 private:
  bool read_only_ = false;
  Type type_ = PDE_TYPE_EMPTY;
  std::string bytes_;
  CefString file_;
  IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

// Keeps references to the caller's elements in the order they were added. Elements are compared by
// address, so two separate objects with equal content count as different.
class PostDataImpl : public CefPostData {
 public:
  bool IsReadOnly() override { return read_only_; }
  bool HasExcludedElements() override { return false; }
  size_t GetElementCount() override { return elements_.size(); }
  // Appends to the caller's vector without clearing it, so reusing a filled vector mixes old and
  // new elements.
  void GetElements(ElementVector& elements) override {
    elements.insert(elements.end(), elements_.begin(), elements_.end());
  }
  bool RemoveElement(CefRefPtr<CefPostDataElement> element) override {
    if (read_only_)
      return false;
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
      if (it->get() == element.get()) {
        elements_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Refuses null and an element already in the list, so RemoveElement can stop at its first match.
  bool AddElement(CefRefPtr<CefPostDataElement> element) override {
    if (read_only_ || !element)
      return false;
    for (const auto& e : elements_) {
      if (e.get() == element.get())
        return false;
    }
    elements_.push_back(element);
    return true;
  }
  void RemoveElements() override {
    if (!read_only_)
      elements_.clear();
  }
  // Freezes the elements too, because callers may still hold references to them and could
  // otherwise change the body through those. Elements of another implementation are left as they
  // are.
  void MakeReadOnly() {
    read_only_ = true;
    for (auto& e : elements_) {
      if (auto* impl = dynamic_cast<PostDataElementImpl*>(e.get()))
        impl->MakeReadOnly();
    }
  }

 private:
  bool read_only_ = false;
  ElementVector elements_;
  IMPLEMENT_REFCOUNTING(PostDataImpl);
};

// Once MakeReadOnly has run, the public setters return without any effect and without reporting
// it; callers that need to know must ask IsReadOnly first. Nothing here turns the flag off again.
class RequestImpl : public CefRequest {
 public:
  bool IsReadOnly() override { return read_only_; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override {
    if (!read_only_)
      url_ = url;
  }
  CefString GetMethod() override { return method_; }
  void SetMethod(const CefString& method) override {
    if (!read_only_)
      method_ = method;
  }
  void SetReferrer(const CefString& referrer_url, ReferrerPolicy policy) override {
    if (read_only_)
      return;
    referrer_ = referrer_url;
    referrer_policy_ = policy;
  }
  CefString GetReferrerURL() override { return referrer_; }
  ReferrerPolicy GetReferrerPolicy() override { return referrer_policy_; }
  // Hands out the stored object itself, so edits made through it change this request's body until
  // it is frozen.
  CefRefPtr<CefPostData> GetPostData() override { return post_data_; }
  // Only an exact "GET" is switched, so a PUT stays a PUT. Passing null removes the body but
  // doesn't restore the method: a GET that became a POST remains a POST. A later SetMethod call
  // still has the last word.
  void SetPostData(CefRefPtr<CefPostData> postData) override {
    if (read_only_)
      return;
    post_data_ = postData;
    // A body makes a GET a POST, as the engine does.
    if (post_data_ && method_ == "GET")
      method_ = "POST";
  }
  // Inserts into the caller's map and leaves the entries already there.
  void GetHeaderMap(HeaderMap& headerMap) override {
    headerMap.insert(headers_.begin(), headers_.end());
  }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    if (!read_only_)
      headers_ = headerMap;
  }
  CefString GetHeaderByName(const CefString& name) override { return FindHeader(headers_, name); }
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
    if (!read_only_)
      SetHeader(headers_, name, value, overwrite);
  }
  // Takes the method as given, without the switch from GET to POST that SetPostData makes.
  // Referrer, flags and first-party URL keep their earlier values.
  void Set(const CefString& url,
           const CefString& method,
           CefRefPtr<CefPostData> postData,
           const HeaderMap& headerMap) override {
    if (read_only_)
      return;
    url_ = url;
    method_ = method;
    post_data_ = postData;
    headers_ = headerMap;
  }
  int GetFlags() override { return flags_; }
  void SetFlags(int flags) override {
    if (!read_only_)
      flags_ = flags;
  }
  CefString GetFirstPartyForCookies() override { return first_party_; }
  void SetFirstPartyForCookies(const CefString& url) override {
    if (!read_only_)
      first_party_ = url;
  }
  ResourceType GetResourceType() override { return resource_type_; }
  TransitionType GetTransitionType() override { return transition_type_; }
  uint64_t GetIdentifier() override { return identifier_; }

  // Skips the read-only check, so the origin can be recorded before or after the request is
  // frozen. These three values have no setter in the public interface.
  void SetOrigin(ResourceType r, TransitionType t, uint64_t id) {
    resource_type_ = r;
    transition_type_ = t;
    identifier_ = id;
  }
  // Passes the freeze on to the body and from there to its elements. Blocking SetPostData alone
  // would not be enough, since GetPostData gives out the shared object.
  void MakeReadOnly() {
    read_only_ = true;
    if (auto* impl = dynamic_cast<PostDataImpl*>(post_data_.get()))
      impl->MakeReadOnly();
  }

 private:
  bool read_only_ = false;
  CefString url_;
  CefString method_ = "GET";
  CefString referrer_;
  ReferrerPolicy referrer_policy_ = REFERRER_POLICY_DEFAULT;
  CefRefPtr<CefPostData> post_data_;
  HeaderMap headers_;
  int flags_ = UR_FLAG_NONE;
  CefString first_party_;
  ResourceType resource_type_ = RT_MAIN_FRAME;
  TransitionType transition_type_ = TT_EXPLICIT;
  uint64_t identifier_ = 0;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

// Follows the same read-only rule as the request: after MakeReadOnly, setters silently do nothing.
// Until they are set, the status is 0 and the error is ERR_NONE.
class ResponseImpl : public CefResponse {
 public:
  bool IsReadOnly() override { return read_only_; }
  cef_errorcode_t GetError() override { return error_; }
  void SetError(cef_errorcode_t error) override {
    if (!read_only_)
      error_ = error;
  }
  int GetStatus() override { return status_; }
  void SetStatus(int status) override {
    if (!read_only_)
      status_ = status;
  }
  CefString GetStatusText() override { return status_text_; }
  void SetStatusText(const CefString& statusText) override {
    if (!read_only_)
      status_text_ = statusText;
  }
  CefString GetMimeType() override { return mime_type_; }
  void SetMimeType(const CefString& mimeType) override {
    if (!read_only_)
      mime_type_ = mimeType;
  }
  CefString GetCharset() override { return charset_; }
  void SetCharset(const CefString& charset) override {
    if (!read_only_)
      charset_ = charset;
  }
  CefString GetHeaderByName(const CefString& name) override { return FindHeader(headers_, name); }
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
    if (!read_only_)
      SetHeader(headers_, name, value, overwrite);
  }
  // Adds to the caller's map, as the request's version does; pass an empty map to get just these
  // headers.
  void GetHeaderMap(HeaderMap& headerMap) override {
    headerMap.insert(headers_.begin(), headers_.end());
  }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    if (!read_only_)
      headers_ = headerMap;
  }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString& url) override {
    if (!read_only_)
      url_ = url;
  }
  void MakeReadOnly() { read_only_ = true; }

 private:
  bool read_only_ = false;
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  CefString charset_;
  HeaderMap headers_;
  CefString url_;
  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace

// The three functions here reach the concrete classes through dynamic_cast, which yields null for
// a null pointer or another implementation, so such arguments are ignored.
void SetRequestOrigin(CefRefPtr<CefRequest> request,
                      cef_resource_type_t resource_type,
                      cef_transition_type_t transition_type,
                      uint64_t identifier) {
  if (auto* impl = dynamic_cast<RequestImpl*>(request.get()))
    impl->SetOrigin(resource_type, transition_type, identifier);
}

void SetRequestReadOnly(CefRefPtr<CefRequest> request) {
  if (auto* impl = dynamic_cast<RequestImpl*>(request.get()))
    impl->MakeReadOnly();
}

void SetResponseReadOnly(CefRefPtr<CefResponse> response) {
  if (auto* impl = dynamic_cast<ResponseImpl*>(response.get()))
    impl->MakeReadOnly();
}

}  // namespace cefshim

// Starts writable, as a GET with no body, and reports RT_MAIN_FRAME and TT_EXPLICIT until
// SetRequestOrigin is called.
CefRefPtr<CefRequest> CefRequest::Create() {
  return new cefshim::RequestImpl();
}

CefRefPtr<CefPostData> CefPostData::Create() {
  return new cefshim::PostDataImpl();
}

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() {
  return new cefshim::PostDataElementImpl();
}

CefRefPtr<CefResponse> CefResponse::Create() {
  return new cefshim::ResponseImpl();
}
