#include "apis/ordan/types.h"

#include "util/format.h"

namespace apis::ordan {

const GroupVersion SchemeGroupVersion{GroupName, Version};

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

namespace {

// Keys ObjectMeta reads itself.
const char* const kMetaKeys[] = {"name",       "namespace",         "uid",    "resourceVersion",
                                 "generation", "creationTimestamp", "labels", "annotations"};

bool IsMetaKey(const std::string& k) {
  for (const char* m : kMetaKeys) {
    if (k == m) return true;
  }
  return false;
}

template <class T>
void PutIf(ojson& o, const char* key, const T& v, bool omit) {
  if (!omit) o[key] = v;
}

ojson MetaJSON(const ObjectMeta& m) {
  ojson o = ojson::object();
  PutIf(o, "name", m.Name, m.Name.empty());
  PutIf(o, "namespace", m.Namespace, m.Namespace.empty());
  PutIf(o, "uid", m.UID, m.UID.empty());
  PutIf(o, "resourceVersion", m.ResourceVersion, m.ResourceVersion.empty());
  PutIf(o, "generation", m.Generation, m.Generation == 0);
  PutIf(o, "creationTimestamp", m.CreationTimestamp, m.CreationTimestamp.empty());
  PutIf(o, "labels", m.Labels, m.Labels.empty());
  PutIf(o, "annotations", m.Annotations, m.Annotations.empty());
  if (m.Other.is_object()) {
    for (auto it = m.Other.begin(); it != m.Other.end(); ++it) o[it.key()] = ojson::parse(it.value().dump());
  }
  return o;
}

ObjectMeta MetaFrom(const json& j) {
  ObjectMeta m;
  if (!j.is_object()) return m;
  m.Name = j.value("name", "");
  m.Namespace = j.value("namespace", "");
  m.UID = j.value("uid", "");
  m.ResourceVersion = j.value("resourceVersion", "");
  m.Generation = j.value("generation", int64_t{0});
  if (j.contains("creationTimestamp") && j["creationTimestamp"].is_string())
    m.CreationTimestamp = j["creationTimestamp"].get<std::string>();
  if (j.contains("labels") && j["labels"].is_object()) m.Labels = j["labels"].get<std::map<std::string, std::string>>();
  if (j.contains("annotations") && j["annotations"].is_object())
    m.Annotations = j["annotations"].get<std::map<std::string, std::string>>();
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!IsMetaKey(it.key())) m.Other[it.key()] = it.value();
  }
  return m;
}

ojson ListMetaJSON(const ListMeta& m) {
  ojson o = ojson::object();
  PutIf(o, "resourceVersion", m.ResourceVersion, m.ResourceVersion.empty());
  PutIf(o, "continue", m.Continue, m.Continue.empty());
  if (m.RemainingItemCount) o["remainingItemCount"] = *m.RemainingItemCount;
  return o;
}

ListMeta ListMetaFrom(const json& j) {
  ListMeta m;
  if (!j.is_object()) return m;
  m.ResourceVersion = j.value("resourceVersion", "");
  m.Continue = j.value("continue", "");
  if (j.contains("remainingItemCount") && j["remainingItemCount"].is_number_integer())
    m.RemainingItemCount = j["remainingItemCount"].get<int64_t>();
  return m;
}

ojson ConditionsJSON(const std::vector<Condition>& cs) {
  ojson a = ojson::array();
  for (const auto& c : cs) {
    ojson o = ojson::object();
    o["type"] = c.Type;
    o["status"] = c.Status;
    PutIf(o, "observedGeneration", c.ObservedGeneration, c.ObservedGeneration == 0);
    o["lastTransitionTime"] = c.LastTransitionTime.empty() ? ojson() : ojson(c.LastTransitionTime);
    o["reason"] = c.Reason;
    o["message"] = c.Message;
    a.push_back(std::move(o));
  }
  return a;
}

std::vector<Condition> ConditionsFrom(const json& j) {
  std::vector<Condition> out;
  if (!j.is_array()) return out;
  for (const auto& c : j) {
    Condition x;
    x.Type = c.value("type", "");
    x.Status = c.value("status", "");
    x.ObservedGeneration = c.value("observedGeneration", int64_t{0});
    if (c.contains("lastTransitionTime") && c["lastTransitionTime"].is_string())
      x.LastTransitionTime = c["lastTransitionTime"].get<std::string>();
    x.Reason = c.value("reason", "");
    x.Message = c.value("message", "");
    out.push_back(std::move(x));
  }
  return out;
}

void HeaderJSON(ojson& o, const TypeMeta& t) {
  PutIf(o, "apiVersion", t.APIVersion, t.APIVersion.empty());
  PutIf(o, "kind", t.Kind, t.Kind.empty());
}

TypeMeta HeaderFrom(const json& j) { return {j.value("apiVersion", ""), j.value("kind", "")}; }

ojson SpecJSON(const OrdanServiceConfigSpec& s) {
  ojson o = ojson::object();
  o["mode"] = s.Mode;
  o["chart"] = s.ChartName;
  PutIf(o, "version", s.ChartVersion, s.ChartVersion.empty());
  o["namespace"] = s.Namespace;
  o["reponame"] = s.RepoName;
  PutIf(o, "dependency", s.Dependency, s.Dependency.empty());
  PutIf(o, "extraargs", s.ExtraArgs, s.ExtraArgs.empty());
  PutIf(o, "customvalues", s.CustomValues, s.CustomValues.empty());
  PutIf(o, "username", s.Username, s.Username.empty());
  PutIf(o, "password", s.Password, s.Password.empty());
  PutIf(o, "insecure", s.Insecure, !s.Insecure);
  PutIf(o, "iscritical", s.IsCritical, !s.IsCritical);
  return o;
}

ojson StatusJSON(const OrdanServiceConfigStatus& s) {
  ojson o = ojson::object();
  PutIf(o, "ready", s.Ready, !s.Ready);
  PutIf(o, "currentmode", s.CurrentMode, s.CurrentMode.empty());
  PutIf(o, "currentversion", s.CurrentVersion, s.CurrentVersion.empty());
  PutIf(o, "username", s.Username, s.Username.empty());
  PutIf(o, "password", s.Password, s.Password.empty());
  PutIf(o, "insecure", s.Insecure, !s.Insecure);
  if (!s.Conditions.empty()) o["conditions"] = ConditionsJSON(s.Conditions);
  return o;
}

ojson RepoSpecJSON(const OrdanRepoConfigSpec& s) {
  ojson o = ojson::object();
  o["url"] = s.Url;
  PutIf(o, "username", s.Username, s.Username.empty());
  PutIf(o, "password", s.Password, s.Password.empty());
  PutIf(o, "insecure", s.Insecure, !s.Insecure);
  return o;
}

ojson RepoStatusJSON(const OrdanRepoConfigStatus& s) {
  ojson o = ojson::object();
  PutIf(o, "ready", s.Ready, !s.Ready);
  if (!s.Conditions.empty()) o["conditions"] = ConditionsJSON(s.Conditions);
  return o;
}

// Outer shape shared by both kinds: header, then metadata, spec and status unless empty.
ojson Outer(const TypeMeta& t, const ObjectMeta& m, ojson spec, ojson status) {
  ojson o = ojson::object();
  HeaderJSON(o, t);
  if (!m.Empty()) o["metadata"] = MetaJSON(m);
  if (!spec.empty()) o["spec"] = std::move(spec);
  if (!status.empty()) o["status"] = std::move(status);
  return o;
}

const json& Sub(const json& j, const char* key) {
  static const json empty = json::object();
  return j.contains(key) && j[key].is_object() ? j[key] : empty;
}

OrdanServiceConfig ServiceFrom(const json& j) {
  OrdanServiceConfig v;
  v.TypeMeta = HeaderFrom(j);
  v.ObjectMeta = MetaFrom(Sub(j, "metadata"));
  const json& s = Sub(j, "spec");
  v.Spec.Mode = s.value("mode", "");
  v.Spec.ChartName = s.value("chart", "");
  v.Spec.ChartVersion = s.value("version", "");
  v.Spec.Namespace = s.value("namespace", "");
  v.Spec.RepoName = s.value("reponame", "");
  if (s.contains("dependency") && s["dependency"].is_array()) v.Spec.Dependency = s["dependency"].get<std::vector<std::string>>();
  if (s.contains("extraargs") && s["extraargs"].is_object())
    v.Spec.ExtraArgs = s["extraargs"].get<std::map<std::string, std::string>>();
  v.Spec.CustomValues = s.value("customvalues", "");
  v.Spec.Username = s.value("username", "");
  v.Spec.Password = s.value("password", "");
  v.Spec.Insecure = s.value("insecure", false);
  v.Spec.IsCritical = s.value("iscritical", false);
  const json& st = Sub(j, "status");
  v.Status.Ready = st.value("ready", false);
  v.Status.CurrentMode = st.value("currentmode", "");
  v.Status.CurrentVersion = st.value("currentversion", "");
  v.Status.Username = st.value("username", "");
  v.Status.Password = st.value("password", "");
  v.Status.Insecure = st.value("insecure", false);
  if (st.contains("conditions")) v.Status.Conditions = ConditionsFrom(st["conditions"]);
  return v;
}

OrdanRepoConfig RepoFrom(const json& j) {
  OrdanRepoConfig v;
  v.TypeMeta = HeaderFrom(j);
  v.ObjectMeta = MetaFrom(Sub(j, "metadata"));
  const json& s = Sub(j, "spec");
  v.Spec.Url = s.value("url", "");
  v.Spec.Username = s.value("username", "");
  v.Spec.Password = s.value("password", "");
  v.Spec.Insecure = s.value("insecure", false);
  const json& st = Sub(j, "status");
  v.Status.Ready = st.value("ready", false);
  if (st.contains("conditions")) v.Status.Conditions = ConditionsFrom(st["conditions"]);
  return v;
}

template <class F>
auto Guard(const char* what, F&& f) -> util::Expected<decltype(f())> {
  try {
    return f();
  } catch (const std::exception& e) {
    return util::Errorf("некорректный JSON %s: %s", what, e.what());
  }
}

}  // namespace

bool ObjectMeta::Empty() const {
  return Name.empty() && Namespace.empty() && UID.empty() && ResourceVersion.empty() && Generation == 0 &&
         CreationTimestamp.empty() && Labels.empty() && Annotations.empty() && (!Other.is_object() || Other.empty());
}

ojson ToJSON(const OrdanServiceConfig& v) { return Outer(v.TypeMeta, v.ObjectMeta, SpecJSON(v.Spec), StatusJSON(v.Status)); }

ojson ToJSON(const OrdanRepoConfig& v) {
  return Outer(v.TypeMeta, v.ObjectMeta, RepoSpecJSON(v.Spec), RepoStatusJSON(v.Status));
}

ojson ToJSON(const OrdanServiceConfigList& v) {
  ojson o = ojson::object();
  HeaderJSON(o, v.TypeMeta);
  ojson meta = ListMetaJSON(v.ListMeta);
  if (!meta.empty()) o["metadata"] = std::move(meta);
  o["items"] = ojson::array();
  for (const auto& i : v.Items) o["items"].push_back(ToJSON(i));
  return o;
}

ojson ToJSON(const OrdanRepoConfigList& v) {
  ojson o = ojson::object();
  HeaderJSON(o, v.TypeMeta);
  ojson meta = ListMetaJSON(v.ListMeta);
  if (!meta.empty()) o["metadata"] = std::move(meta);
  o["items"] = ojson::array();
  for (const auto& i : v.Items) o["items"].push_back(ToJSON(i));
  return o;
}

util::Expected<OrdanServiceConfig> OrdanServiceConfigFromJSON(const json& j) {
  if (!j.is_object()) return util::Error::New("OrdanServiceConfig должен быть JSON-объектом");
  return Guard("OrdanServiceConfig", [&] { return ServiceFrom(j); });
}

util::Expected<OrdanRepoConfig> OrdanRepoConfigFromJSON(const json& j) {
  if (!j.is_object()) return util::Error::New("OrdanRepoConfig должен быть JSON-объектом");
  return Guard("OrdanRepoConfig", [&] { return RepoFrom(j); });
}

util::Expected<OrdanServiceConfigList> OrdanServiceConfigListFromJSON(const json& j) {
  if (!j.is_object()) return util::Error::New("OrdanServiceConfigList должен быть JSON-объектом");
  return Guard("OrdanServiceConfigList", [&] {
    OrdanServiceConfigList l;
    l.TypeMeta = HeaderFrom(j);
    l.ListMeta = ListMetaFrom(Sub(j, "metadata"));
    if (j.contains("items") && j["items"].is_array())
      for (const auto& i : j["items"]) l.Items.push_back(ServiceFrom(i));
    return l;
  });
}

util::Expected<OrdanRepoConfigList> OrdanRepoConfigListFromJSON(const json& j) {
  if (!j.is_object()) return util::Error::New("OrdanRepoConfigList должен быть JSON-объектом");
  return Guard("OrdanRepoConfigList", [&] {
    OrdanRepoConfigList l;
    l.TypeMeta = HeaderFrom(j);
    l.ListMeta = ListMetaFrom(Sub(j, "metadata"));
    if (j.contains("items") && j["items"].is_array())
      for (const auto& i : j["items"]) l.Items.push_back(RepoFrom(i));
    return l;
  });
}

}  // namespace apis::ordan
