// Client of the Kubernetes API: typed access per resource (the client set), a
// controller-style access through the scheme, watch, pod logs, dry run.
// Objects are nlohmann::json; write calls return the server's copy.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "k8s/resources.h"
#include "k8s/rest_config.h"
#include "k8s/transport.h"
#include "k8s/watch.h"
#include "util/context.h"
#include "util/error.h"

namespace k8s {

using Object = nlohmann::json;

struct ListOptions {
  std::string LabelSelector;
  std::string FieldSelector;
  std::string ResourceVersion;
  int64_t TimeoutSeconds = 0;  // 0 = not sent
  bool AllowWatchBookmarks = false;  // watches only: ask for BOOKMARK events
};

enum class PatchType { JSON, Merge, StrategicMerge };

class Client;

// Operations on one resource in one namespace ("" for cluster-scoped kinds or all namespaces).
class ResourceClient {
 public:
  // Keeps the client alive when it is owned by a shared_ptr.
  ResourceClient(const Client* c, ResourceInfo r, std::string ns);
  util::Expected<Object> Get(const util::Context& ctx, const std::string& name) const;
  // The list; its items carry apiVersion and kind even where the server leaves them out.
  util::Expected<Object> List(const util::Context& ctx, const ListOptions& opts = {}) const;
  // Writes of a namespaced kind go to the client's namespace, else to the object's.
  util::Expected<Object> Create(const util::Context& ctx, const Object& obj) const;
  // PUT of the object under its metadata.name; a stale resourceVersion gives a Conflict.
  util::Expected<Object> Update(const util::Context& ctx, const Object& obj) const;
  util::Expected<Object> UpdateStatus(const util::Context& ctx, const Object& obj) const;
  // PUT to a subresource of the object ("approval" of a CSR, "status").
  util::Expected<Object> UpdateSubresource(const util::Context& ctx, const std::string& sub, const Object& obj) const;
  util::Error Delete(const util::Context& ctx, const std::string& name) const;
  util::Error DeleteCollection(const util::Context& ctx, const ListOptions& opts = {}) const;
  util::Expected<Object> Patch(const util::Context& ctx, const std::string& name, PatchType type,
                               const std::string& data) const;
  // A watch that first reports the existing matching objects (unless a resource version is given).
  util::Expected<std::unique_ptr<Watcher>> Watch(const util::Context& ctx, const ListOptions& opts = {}) const;

  const ResourceInfo& Info() const { return r_; }
  const std::string& Namespace() const { return ns_; }

 private:
  // The path of a write of `obj` (with its name when `named`).
  util::Expected<std::string> WritePath(const Object& obj, bool named) const;

  std::shared_ptr<const Client> keep_;
  const Client* c_;
  ResourceInfo r_;
  std::string ns_;
};

class Client : public std::enable_shared_from_this<Client> {
 public:
  // A client for the settings; no request is sent.
  static util::Expected<std::shared_ptr<Client>> New(const RestConfig& cfg, Scheme scheme = ClusterScheme());

  // Typed accessors (the client set).
  ResourceClient Resource(const ResourceInfo& r, const std::string& ns = "") const { return {this, r, ns}; }
  ResourceClient Nodes() const { return Resource(resources::Nodes); }
  ResourceClient Namespaces() const { return Resource(resources::Namespaces); }
  ResourceClient ConfigMaps(const std::string& ns) const { return Resource(resources::ConfigMaps, ns); }
  ResourceClient Secrets(const std::string& ns) const { return Resource(resources::Secrets, ns); }
  ResourceClient Pods(const std::string& ns) const { return Resource(resources::Pods, ns); }
  ResourceClient Jobs(const std::string& ns) const { return Resource(resources::Jobs, ns); }
  ResourceClient DaemonSets(const std::string& ns) const { return Resource(resources::DaemonSets, ns); }
  ResourceClient CertificateSigningRequests() const { return Resource(resources::CertificateSigningRequests); }
  ResourceClient OrdanServiceConfigs() const { return Resource(resources::OrdanServiceConfigs); }
  ResourceClient OrdanRepoConfigs() const { return Resource(resources::OrdanRepoConfigs); }
  ResourceClient NodeConfigs() const { return Resource(resources::NodeConfigs); }
  ResourceClient NodeConfigItems() const { return Resource(resources::NodeConfigItems); }

  // The whole log of a pod's container ("" = its only container).
  util::Expected<std::string> GetPodLogs(const util::Context& ctx, const std::string& ns, const std::string& pod,
                                         const std::string& container = "") const;

  // The log of a pod's container as a stream read as it arrives.
  util::Expected<std::unique_ptr<HttpStream>> StreamPodLogs(const util::Context& ctx, const std::string& ns,
                                                            const std::string& pod,
                                                            const std::string& container = "") const;

  // Controller-style calls: the resource comes from the object's apiVersion and kind
  // through the scheme, the namespace from its metadata.
  util::Expected<Object> GetObject(const util::Context& ctx, const std::string& apiVersion, const std::string& kind,
                                   const std::string& ns, const std::string& name) const;
  util::Expected<Object> ListObjects(const util::Context& ctx, const std::string& apiVersion,
                                     const std::string& kind, const std::string& ns,
                                     const ListOptions& opts = {}) const;
  util::Expected<Object> CreateObject(const util::Context& ctx, const Object& obj) const;
  util::Expected<Object> UpdateObject(const util::Context& ctx, const Object& obj) const;
  util::Error DeleteObject(const util::Context& ctx, const Object& obj) const;

  // Checks the server answers (GET /version); ErrConnection when it does not.
  util::Error Ping(const util::Context& ctx) const;

  // A client with the same settings that sends every write with dryRun=All.
  std::shared_ptr<Client> WithDryRun() const;
  bool IsDryRun() const { return dryRun_; }

  const RestConfig& Config() const { return transport_.Config(); }
  const Scheme& GetScheme() const { return scheme_; }

  // A request to `path` (with query); a non-2xx answer becomes the server's error.
  util::Expected<std::string> DoRaw(const util::Context& ctx, const std::string& method, const std::string& path,
                                    const std::string& body = "",
                                    const std::string& contentType = "application/json") const;
  // The same for a write: dryRun=All is added in a dry-run client.
  util::Expected<Object> DoWrite(const util::Context& ctx, const std::string& method, const std::string& path,
                                 const Object& body, const std::string& contentType = "application/json") const;
  util::Expected<std::unique_ptr<Watcher>> DoWatch(const util::Context& ctx, const std::string& path) const;

  Client(const RestConfig& cfg, Scheme scheme) : transport_(cfg), scheme_(std::move(scheme)) {}

 private:
  util::Expected<ResourceInfo> ResourceOf(const Object& obj) const;

  Transport transport_;
  Scheme scheme_;
  bool dryRun_ = false;
};

using ClientPtr = std::shared_ptr<Client>;
// The typed client set is the same client.
using ClientSet = Client;

// "?a=b&c=d" of the list options ("" when nothing is set); `watch` adds watch=true.
std::string ListQuery(const ListOptions& opts, bool watch = false);
// Percent-encoding of a query value.
std::string QueryEscape(const std::string& s);

}  // namespace k8s
