/*
 * Implements the catalogue entry's conversion to an OrdanServiceConfig resource, along with its
 * create and update calls. It also implements the GenericService lifecycle: Init stores the client
 * and the shared params, then Create and Update compute values through ValuesForWrite and hand
 * them to CreateOSC or UpdateOSC. Service takes its values from a generator found by name, and
 * CdService updates without the params check.
 */
#include "systemservices/service.h"

#include "apis/ordan/client.h"
#include "k8s/errors.h"
#include "systemservices/values.h"
#include "util/format.h"

namespace systemservices {

const util::Error ErrInvalidParams = util::Error::New("invalid params");
const util::Error ErrIncorrectClient = util::Error::New("incorrect cluster client");
const util::Error errServiceGroupNotFound = util::Error::New("service group not found");
const util::Error errServiceNotFound = util::Error::New("service not found");
const util::Error errRegisterService = util::Error::New("register service error already registered");
const util::Error errRegisterServiceIncorrectParams = util::Error::New("register service error incorrect params");

apis::ordan::OrdanServiceConfig Config::ToOrdanServiceConfig(const std::string& values) const {
  apis::ordan::OrdanServiceConfig osc;
  osc.ObjectMeta.Name = Name;
  osc.ObjectMeta.Labels[apis::ordan::LabelType] = apis::ordan::LabelTypeSystem;
  // The hidden label carries an empty value; only its presence marks the service.
  if (Hidden) osc.ObjectMeta.Labels[apis::ordan::LabelHidden] = "";
  osc.ObjectMeta.Annotations[apis::ordan::AnnotationName] = UIname;
  osc.ObjectMeta.Annotations[apis::ordan::AnnotationDescription] = Description;
  osc.ObjectMeta.Annotations[apis::ordan::AnnotationSingleInstance] = SingleInstance ? "true" : "false";
  auto& s = osc.Spec;
  s.Mode = Mode;
  s.ChartName = Name;
  s.ChartVersion = ChartVersion;
  s.Namespace = Namespace;
  s.RepoName = RepoName;
  s.Insecure = Insecure;
  s.Dependency = Dependency;
  s.ExtraArgs = ExtraArgs;
  s.CustomValues = values;
  s.IsCritical = Critical;
  return osc;
}

util::Error Config::CreateOSC(const util::Context& ctx, const k8s::ClientPtr& client,
                              const std::string& values) const {
  if (!client) return util::Error::New("cluster client is nil");
  auto created = apis::ordan::OpsV1beta1Client(client).OrdanServiceConfigs().Create(ctx, ToOrdanServiceConfig(values));
  // An existing resource is not overwritten; the create counts as done. Repeating a deployment
  // therefore does not fail and does not change values already in the cluster.
  if (created.ok() || k8s::IsAlreadyExists(created.error())) return {};
  return util::Errorf("failed to create Ordan Service Config %s: %w", Name, created.error());
}

util::Error Config::UpdateOSC(const util::Context& ctx, const k8s::ClientPtr& client,
                              const std::string& values) const {
  if (!client) return ErrIncorrectClient;
  auto oscs = apis::ordan::OpsV1beta1Client(client).OrdanServiceConfigs();
  // The resource is read first so the update carries its current state, including fields this
  // entry does not manage; those are written back unchanged.
  auto cur = oscs.Get(ctx, Name);
  if (!cur) return util::Errorf("failed to get Ordan Service Config %s: %w", Name, cur.error());
  cur->Spec.Mode = Mode;
  cur->Spec.Dependency = Dependency;
  cur->Spec.ExtraArgs = ExtraArgs;
  cur->Spec.CustomValues = values;
  auto updated = oscs.Update(ctx, *cur);
  if (!updated) return util::Errorf("failed to update Ordan Service Config %s: %w", Name, updated.error());
  return {};
}

util::Error GenericService::Init(k8s::ClientPtr client, params::ServiceConfigParams* params) {
  p = params;
  cl = std::move(client);
  RepoName = RepoNameOrdan;
  ChartVersion = p ? p->OrdanReleaseVersion : "";
  return {};
}

util::Expected<std::string> GenericService::ValuesForWrite() {
  if (!p) return ErrInvalidParams;
  // Insecure is recomputed on every write because it depends on the registry: any registry other
  // than the built-in default counts as insecure.
  Insecure = !p->IsDefaultRepo();
  return GenerateValues();
}

util::Error GenericService::Create(const util::Context& ctx) {
  auto values = ValuesForWrite();
  if (!values) return values.error();
  return CreateOSC(ctx, cl, *values);
}

util::Error GenericService::Update(const util::Context& ctx) {
  auto values = ValuesForWrite();
  if (!values) return values.error();
  return UpdateOSC(ctx, cl, *values);
}

systemservices::Mode GenericService::GetMode() const {
  // An unset or unknown mode reads as absent.
  if (Mode == ModeAuto || Mode == ModeManual) return Mode;
  return ModeAbsent;
}

void GenericService::SetMode(const systemservices::Mode& mode) {
  if (mode == ModeAuto || mode == ModeAbsent || mode == ModeManual) Mode = mode;
}

util::Expected<std::string> Service::GenerateValues() {
  values::Generator gen = values::Find(Name);
  if (!gen) return GetEmptyValues();
  // The generator gets the raw params pointer and may write into the params, as the vminsert
  // generator does.
  return gen(p);
}

util::Error CdService::Update(const util::Context& ctx) {
  auto values = GenerateValues();
  if (!values) return values.error();
  return UpdateOSC(ctx, cl, *values);
}

}  // namespace systemservices
