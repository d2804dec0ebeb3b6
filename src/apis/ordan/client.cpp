/*
 * Implements the typed client and the client set factory. Each TypedInterface operation gets a
 * ResourceClient for its kind from the shared k8s client. Typed objects are encoded to JSON before
 * a request, and JSON replies are decoded back to the typed record. The Decode specializations
 * send each reply type to its kind's FromJSON function and pass a request error through unchanged.
 * Because the method bodies live here, the two kinds are explicitly instantiated near the end.
 * NewForConfig builds a scheme with both kinds and wraps the resulting client in a Clientset.
 */
#include "apis/ordan/client.h"

#include "apis/json/codec.h"

namespace apis::ordan {

// Registers both resource descriptors. NewForConfig calls this on a fresh scheme before the client
// is created.
void AddToScheme(k8s::Scheme& scheme) {
  scheme.AddKnownType(k8s::resources::OrdanServiceConfigs);
  scheme.AddKnownType(k8s::resources::OrdanRepoConfigs);
}

namespace {

// Only the four specializations below are defined, so every T passed to Decode must be one of the
// two kinds or their lists.
template <class T>
util::Expected<T> Decode(const util::Expected<nlohmann::json>& j);

template <>
util::Expected<OrdanServiceConfig> Decode(const util::Expected<nlohmann::json>& j) {
  // A failed request is returned as is, before anything is parsed.
  if (!j) return j.error();
  return OrdanServiceConfigFromJSON(*j);
}
template <>
util::Expected<OrdanRepoConfig> Decode(const util::Expected<nlohmann::json>& j) {
  if (!j) return j.error();
  return OrdanRepoConfigFromJSON(*j);
}
template <>
util::Expected<OrdanServiceConfigList> Decode(const util::Expected<nlohmann::json>& j) {
  if (!j) return j.error();
  return OrdanServiceConfigListFromJSON(*j);
}
template <>
util::Expected<OrdanRepoConfigList> Decode(const util::Expected<nlohmann::json>& j) {
  if (!j) return j.error();
  return OrdanRepoConfigListFromJSON(*j);
}

// Produces the request body that Create, Update and UpdateStatus send.
template <class T>
nlohmann::json Encode(const T& obj) {
  return json::ToJson<nlohmann::json>(obj);
}

}  // namespace

// rc() builds a new ResourceClient from c_ and r_ on every call, so an interface holds no
// per-request state.
template <class T, class TList>
util::Expected<T> TypedInterface<T, TList>::Get(const util::Context& ctx, const std::string& name) const {
  return Decode<T>(rc().Get(ctx, name));
}
template <class T, class TList>
util::Expected<TList> TypedInterface<T, TList>::List(const util::Context& ctx, const k8s::ListOptions& opts) const {
  return Decode<TList>(rc().List(ctx, opts));
}
template <class T, class TList>
util::Expected<std::unique_ptr<k8s::Watcher>> TypedInterface<T, TList>::Watch(const util::Context& ctx,
                                                                              const k8s::ListOptions& opts) const {
  // Watch events are not decoded here, so callers decode each object with the kind's FromJSON.
  return rc().Watch(ctx, opts);
}
template <class T, class TList>
util::Expected<T> TypedInterface<T, TList>::Create(const util::Context& ctx, const T& obj) const {
  return Decode<T>(rc().Create(ctx, Encode(obj)));
}
template <class T, class TList>
util::Expected<T> TypedInterface<T, TList>::Update(const util::Context& ctx, const T& obj) const {
  return Decode<T>(rc().Update(ctx, Encode(obj)));
}
template <class T, class TList>
util::Expected<T> TypedInterface<T, TList>::UpdateStatus(const util::Context& ctx, const T& obj) const {
  return Decode<T>(rc().UpdateStatus(ctx, Encode(obj)));
}
template <class T, class TList>
util::Error TypedInterface<T, TList>::Delete(const util::Context& ctx, const std::string& name) const {
  // Delete and DeleteCollection get no object back, so the resource client's error is returned
  // without decoding.
  return rc().Delete(ctx, name);
}
template <class T, class TList>
util::Error TypedInterface<T, TList>::DeleteCollection(const util::Context& ctx, const k8s::ListOptions& opts) const {
  return rc().DeleteCollection(ctx, opts);
}
template <class T, class TList>
util::Expected<T> TypedInterface<T, TList>::Patch(const util::Context& ctx, const std::string& name,
                                                  k8s::PatchType type, const std::string& data) const {
  // The patch data is passed through unchanged; only the object the server returns is decoded.
  return Decode<T>(rc().Patch(ctx, name, type, data));
}

// Code in other files using OrdanServiceConfigInterface or OrdanRepoConfigInterface links against
// these instantiations.
template class TypedInterface<OrdanServiceConfig, OrdanServiceConfigList>;
template class TypedInterface<OrdanRepoConfig, OrdanRepoConfigList>;

util::Expected<std::shared_ptr<Clientset>> NewForConfig(const k8s::RestConfig& cfg) {
  // Works on a copy, so the caller's config keeps an empty UserAgent when the default is filled
  // in.
  k8s::RestConfig c = cfg;
  if (c.UserAgent.empty()) c.UserAgent = k8s::DefaultUserAgent();
  k8s::Scheme scheme;
  AddToScheme(scheme);
  // The client is built with the local scheme, and its error is returned as is.
  auto client = k8s::Client::New(c, scheme);
  if (!client) return client.error();
  return std::make_shared<Clientset>(*client);
}

}  // namespace apis::ordan
