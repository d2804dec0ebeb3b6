// Typed client of the operator's group: OrdanServiceConfigs and OrdanRepoConfigs
// (cluster-scoped) with the standard operations, and the scheme registration.
#pragma once

#include <memory>
#include <string>

#include "apis/ordan/types.h"
#include "k8s/client.h"
#include "k8s/resources.h"

namespace apis::ordan {

// Registers OrdanServiceConfig, OrdanRepoConfig and their lists in the scheme.
void AddToScheme(k8s::Scheme& scheme);

// Standard operations on one cluster-scoped kind T (OrdanServiceConfig or OrdanRepoConfig).
template <class T, class TList>
class TypedInterface {
 public:
  TypedInterface(k8s::ClientPtr c, k8s::ResourceInfo r) : c_(std::move(c)), r_(std::move(r)) {}
  util::Expected<T> Get(const util::Context& ctx, const std::string& name) const;
  util::Expected<TList> List(const util::Context& ctx, const k8s::ListOptions& opts = {}) const;
  // Events carry the raw objects; decode them with the kind's FromJSON.
  util::Expected<std::unique_ptr<k8s::Watcher>> Watch(const util::Context& ctx,
                                                      const k8s::ListOptions& opts = {}) const;
  util::Expected<T> Create(const util::Context& ctx, const T& obj) const;
  util::Expected<T> Update(const util::Context& ctx, const T& obj) const;
  util::Expected<T> UpdateStatus(const util::Context& ctx, const T& obj) const;
  util::Error Delete(const util::Context& ctx, const std::string& name) const;
  util::Error DeleteCollection(const util::Context& ctx, const k8s::ListOptions& opts = {}) const;
  util::Expected<T> Patch(const util::Context& ctx, const std::string& name, k8s::PatchType type,
                          const std::string& data) const;

 private:
  k8s::ResourceClient rc() const { return c_->Resource(r_); }
  k8s::ClientPtr c_;
  k8s::ResourceInfo r_;
};

using OrdanServiceConfigInterface = TypedInterface<OrdanServiceConfig, OrdanServiceConfigList>;
using OrdanRepoConfigInterface = TypedInterface<OrdanRepoConfig, OrdanRepoConfigList>;

class OpsV1beta1Client {
 public:
  explicit OpsV1beta1Client(k8s::ClientPtr c) : c_(std::move(c)) {}
  OrdanServiceConfigInterface OrdanServiceConfigs() const { return {c_, k8s::resources::OrdanServiceConfigs}; }
  OrdanRepoConfigInterface OrdanRepoConfigs() const { return {c_, k8s::resources::OrdanRepoConfigs}; }
  const k8s::ClientPtr& RESTClient() const { return c_; }

 private:
  k8s::ClientPtr c_;
};

class Clientset {
 public:
  explicit Clientset(k8s::ClientPtr c) : ops_(std::move(c)) {}
  const OpsV1beta1Client& OpsV1beta1() const { return ops_; }

 private:
  OpsV1beta1Client ops_;
};

// A client set built from the cluster's REST settings (the default user agent when none is set).
util::Expected<std::shared_ptr<Clientset>> NewForConfig(const k8s::RestConfig& cfg);

}  // namespace apis::ordan
