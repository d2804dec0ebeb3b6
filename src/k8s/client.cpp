/*
 * Sends Kubernetes API requests through a Transport and turns the answers into JSON objects or
 * errors. ResourceClient ties one ResourceInfo and namespace to a Client and builds paths. Its
 * reads go through Client::DoRaw, its writes through DoWrite, which also adds dryRun, and its
 * watches through DoWatch. The controller-style Client calls look up the resource in the scheme
 * from apiVersion and kind, then delegate to a ResourceClient. DoRaw is the single place where a
 * non-2xx status becomes an error.
 */
#include "k8s/client.h"

#include <cctype>

#include "k8s/errors.h"
#include "k8s/object.h"
#include "util/format.h"

namespace k8s {

// Letters, digits and "-_.~" pass through unchanged. Every other byte becomes %XY in uppercase
// hex, e.g. "app=web" gives "app%3Dweb" and a space gives "%20". Each byte of a multi-byte UTF-8
// character is encoded separately.
std::string QueryEscape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Parameters appear in a fixed order. Example: watch with label selector "a=b" and TimeoutSeconds
// 5 gives "?watch=true&labelSelector=a%3Db&timeoutSeconds=5". AllowWatchBookmarks is sent only for
// a watch, and a TimeoutSeconds of zero or less is not sent.
std::string ListQuery(const ListOptions& opts, bool watch) {
  std::vector<std::string> q;
  if (watch) q.push_back("watch=true");
  if (!opts.LabelSelector.empty()) q.push_back("labelSelector=" + QueryEscape(opts.LabelSelector));
  if (!opts.FieldSelector.empty()) q.push_back("fieldSelector=" + QueryEscape(opts.FieldSelector));
  if (watch && opts.AllowWatchBookmarks) q.push_back("allowWatchBookmarks=true");
  if (!opts.ResourceVersion.empty()) q.push_back("resourceVersion=" + QueryEscape(opts.ResourceVersion));
  if (opts.TimeoutSeconds > 0) q.push_back("timeoutSeconds=" + std::to_string(opts.TimeoutSeconds));
  if (q.empty()) return "";
  std::string s = "?" + q[0];
  for (size_t i = 1; i < q.size(); ++i) s += "&" + q[i];
  return s;
}

namespace {

// A parse failure is returned as an error value instead of leaving as an exception.
util::Expected<Object> ParseObject(const std::string& body) {
  try {
    return Object::parse(body);
  } catch (const std::exception& e) {
    return util::Errorf("некорректный ответ API-сервера: %s", e.what());
  }
}

// "/api/v1/namespaces/a/pods" becomes ".../pods?dryRun=All", and a path that already has
// "?labelSelector=x" gets "&dryRun=All".
std::string WithDryRunQuery(const std::string& path) {
  return path + (path.find('?') == std::string::npos ? "?" : "&") + "dryRun=All";
}

}  // namespace

util::Expected<std::shared_ptr<Client>> Client::New(const RestConfig& cfg, Scheme scheme) {
  // An empty host is rejected before the rest of the configuration is checked.
  if (cfg.Host.empty()) return util::Error::New("не задан адрес API-сервера");
  if (auto err = ValidateRestConfig(cfg)) return err;
  return std::make_shared<Client>(cfg, std::move(scheme));
}

// Only the copy is set to dry run; the original keeps sending real writes. make_shared lets
// ResourceClients of the copy keep it alive.
std::shared_ptr<Client> Client::WithDryRun() const {
  auto c = std::make_shared<Client>(transport_.Config(), scheme_);
  c->transport_ = transport_;  // the same connections
  c->dryRun_ = true;
  return c;
}

util::Expected<std::string> Client::DoRaw(const util::Context& ctx, const std::string& method,
                                          const std::string& path, const std::string& body,
                                          const std::string& contentType) const {
  auto r = transport_.Do(ctx, method, path, body, contentType);
  if (!r) return r.error();
  // Only 200–299 counts as success: 201 Created passes, while a redirect or 404 becomes the
  // server's error.
  if (r->code < 200 || r->code >= 300) return ErrorFromResponse(r->code, r->body);
  return std::move(r->body);
}

util::Expected<Object> Client::DoWrite(const util::Context& ctx, const std::string& method, const std::string& path,
                                       const Object& body, const std::string& contentType) const {
  // Dry run applies only to writes; DoRaw and DoWatch never add it.
  std::string p = dryRun_ ? WithDryRunQuery(path) : path;
  std::string text;
  try {
    // A null body, as Delete passes, is sent as empty text. dump throws on strings that are not
    // valid UTF-8.
    if (!body.is_null()) text = body.dump();
  } catch (const nlohmann::json::exception& e) {  // a text that is not UTF-8
    return util::Errorf("некорректный объект запроса %s %s: %s", method, path, e.what());
  }
  auto r = DoRaw(ctx, method, p, text, contentType);
  if (!r) return r.error();
  // An empty answer becomes an empty object, so callers always receive an object on success.
  if (r->empty()) return Object::object();
  return ParseObject(*r);
}

util::Expected<std::unique_ptr<Watcher>> Client::DoWatch(const util::Context& ctx, const std::string& path) const {
  auto s = transport_.Stream(ctx, path);
  if (!s) return s.error();
  return std::make_unique<Watcher>(std::move(*s));
}

util::Error Client::Ping(const util::Context& ctx) const {
  // The version body is discarded; only whether the request succeeded matters.
  auto r = DoRaw(ctx, "GET", "/version");
  return r.error();
}

util::Expected<std::string> Client::GetPodLogs(const util::Context& ctx, const std::string& ns, const std::string& pod,
                                               const std::string& container) const {
  std::string path = resources::Pods.Path(ns, pod) + "/log";
  // Only the container name is escaped. An empty name leaves the choice of container to the
  // server.
  if (!container.empty()) path += "?container=" + QueryEscape(container);
  return DoRaw(ctx, "GET", path);
}

util::Expected<std::unique_ptr<HttpStream>> Client::StreamPodLogs(const util::Context& ctx, const std::string& ns,
                                                                  const std::string& pod,
                                                                  const std::string& container) const {
  std::string path = resources::Pods.Path(ns, pod) + "/log";
  if (!container.empty()) path += "?container=" + QueryEscape(container);
  return transport_.Stream(ctx, path);
}

util::Expected<ResourceInfo> Client::ResourceOf(const Object& obj) const {
  // A non-object is rejected before its fields are read.
  if (!obj.is_object()) return util::Error::New("объект Kubernetes должен быть JSON-объектом");
  return scheme_.ForKind(StringField(obj, "apiVersion"), StringField(obj, "kind"));
}

util::Expected<Object> Client::GetObject(const util::Context& ctx, const std::string& apiVersion,
                                         const std::string& kind, const std::string& ns,
                                         const std::string& name) const {
  auto r = scheme_.ForKind(apiVersion, kind);
  if (!r) return r.error();
  return Resource(*r, ns).Get(ctx, name);
}

util::Expected<Object> Client::ListObjects(const util::Context& ctx, const std::string& apiVersion,
                                           const std::string& kind, const std::string& ns,
                                           const ListOptions& opts) const {
  auto r = scheme_.ForKind(apiVersion, kind);
  if (!r) return r.error();
  return Resource(*r, ns).List(ctx, opts);
}

util::Expected<Object> Client::CreateObject(const util::Context& ctx, const Object& obj) const {
  auto r = ResourceOf(obj);
  if (!r) return r.error();
  // The namespace comes from the object's metadata, not from the caller.
  return Resource(*r, NamespaceOf(obj)).Create(ctx, obj);
}

util::Expected<Object> Client::UpdateObject(const util::Context& ctx, const Object& obj) const {
  auto r = ResourceOf(obj);
  if (!r) return r.error();
  return Resource(*r, NamespaceOf(obj)).Update(ctx, obj);
}

util::Error Client::DeleteObject(const util::Context& ctx, const Object& obj) const {
  auto r = ResourceOf(obj);
  if (!r) return r.error();
  return Resource(*r, NamespaceOf(obj)).Delete(ctx, NameOf(obj));
}

// `keep_` holds the client only when it is owned by a shared_ptr. Otherwise the lock yields null,
// so the caller must keep the Client alive for as long as this object is used.
ResourceClient::ResourceClient(const Client* c, ResourceInfo r, std::string ns)
    : keep_(c ? c->weak_from_this().lock() : nullptr), c_(c), r_(std::move(r)), ns_(std::move(ns)) {}

util::Expected<Object> ResourceClient::Get(const util::Context& ctx, const std::string& name) const {
  // An empty name would address the collection instead of one object, so it is refused before any
  // request.
  if (name.empty()) return util::Error::New("resource name may not be empty");
  auto r = c_->DoRaw(ctx, "GET", r_.Path(ns_, name));
  if (!r) return r.error();
  return ParseObject(*r);
}

util::Expected<Object> ResourceClient::List(const util::Context& ctx, const ListOptions& opts) const {
  auto r = c_->DoRaw(ctx, "GET", r_.Path(ns_) + ListQuery(opts));
  if (!r) return r.error();
  auto obj = ParseObject(*r);
  if (!obj) return obj;
  // A list body that is not an object is rejected. A missing or non-array "items" becomes an empty
  // array so that callers can iterate.
  if (!obj->is_object()) return util::Error::New("некорректный ответ API-сервера: список не является объектом");
  Object& items = (*obj)["items"];
  if (!items.is_array()) items = Object::array();
  // A real server leaves the type out of the items of its own kinds.
  for (auto& item : items) {
    // Items that are not objects are left as they are. Fields the server did send are never
    // overwritten.
    if (!item.is_object()) continue;
    if (StringField(item, "apiVersion").empty()) item["apiVersion"] = r_.APIVersion();
    if (StringField(item, "kind").empty()) item["kind"] = r_.Kind;
  }
  return obj;
}

// The client's namespace takes precedence; the object's own namespace is used only when the client
// has none. Example: `ns_` "" and metadata.namespace "kube-system" gives the kube-system path. A
// cluster-scoped kind ignores namespaces entirely.
util::Expected<std::string> ResourceClient::WritePath(const Object& obj, bool named) const {
  std::string name = NameOf(obj);
  // Create passes named=false and posts to the collection, so there it does not need a name.
  if (named && name.empty()) return util::Error::New("resource name may not be empty");
  std::string ns = ns_;
  if (r_.Namespaced && ns.empty()) ns = NamespaceOf(obj);
  if (r_.Namespaced && ns.empty())
    return util::Errorf("не задано пространство имён объекта %s %q", r_.Kind, name);
  return r_.Path(ns, named ? name : "");
}

util::Expected<Object> ResourceClient::Create(const util::Context& ctx, const Object& obj) const {
  auto path = WritePath(obj, false);
  if (!path) return path.error();
  return c_->DoWrite(ctx, "POST", *path, obj);
}

util::Expected<Object> ResourceClient::Update(const util::Context& ctx, const Object& obj) const {
  auto path = WritePath(obj, true);
  if (!path) return path.error();
  return c_->DoWrite(ctx, "PUT", *path, obj);
}

util::Expected<Object> ResourceClient::UpdateStatus(const util::Context& ctx, const Object& obj) const {
  return UpdateSubresource(ctx, "status", obj);
}

util::Expected<Object> ResourceClient::UpdateSubresource(const util::Context& ctx, const std::string& sub,
                                                         const Object& obj) const {
  auto path = WritePath(obj, true);
  if (!path) return path.error();
  // Example: sub "status" gives ".../<name>/status".
  return c_->DoWrite(ctx, "PUT", *path + "/" + sub, obj);
}

util::Error ResourceClient::Delete(const util::Context& ctx, const std::string& name) const {
  if (name.empty()) return util::Error::New("resource name may not be empty");
  // Deletion uses only the client's namespace and sends no body. In a dry-run client it carries
  // dryRun=All too.
  return c_->DoWrite(ctx, "DELETE", r_.Path(ns_, name), Object()).error();
}

util::Error ResourceClient::DeleteCollection(const util::Context& ctx, const ListOptions& opts) const {
  // The list options become the query. DoWrite then appends dryRun with "&" or "?", depending on
  // whether a query is already present.
  return c_->DoWrite(ctx, "DELETE", r_.Path(ns_) + ListQuery(opts), Object()).error();
}

util::Expected<Object> ResourceClient::Patch(const util::Context& ctx, const std::string& name, PatchType type,
                                             const std::string& data) const {
  if (name.empty()) return util::Error::New("resource name may not be empty");
  // The patch type selects the content type the server uses to interpret the same JSON text.
  const char* ct = type == PatchType::JSON    ? "application/json-patch+json"
                   : type == PatchType::Merge ? "application/merge-patch+json"
                                              : "application/strategic-merge-patch+json";
  Object body;
  try {
    // Text that is not JSON fails here, before any request. Valid text is re-serialised by
    // DoWrite, so its formatting may change.
    body = Object::parse(data);
  } catch (const std::exception& e) {
    return util::Errorf("некорректный patch: %s", e.what());
  }
  return c_->DoWrite(ctx, "PATCH", r_.Path(ns_, name), body, ct);
}

util::Expected<std::unique_ptr<Watcher>> ResourceClient::Watch(const util::Context& ctx,
                                                               const ListOptions& opts) const {
  // Passing watch=true turns the collection GET into a stream of events.
  return c_->DoWatch(ctx, r_.Path(ns_) + ListQuery(opts, true));
}

}  // namespace k8s
