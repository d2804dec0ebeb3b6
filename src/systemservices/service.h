// A system service as the program knows it: its catalogue entry (Config), the
// interface every service implements (ServiceConfigManager) and the two service
// types: GenericService for services without chart values of their own, and
// Service for those whose values come from a generator. A service becomes one
// OrdanServiceConfig resource in the cluster.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apis/ordan/types.h"
#include "k8s/client.h"
#include "systemservices/params/service_config_params.h"
#include "util/context.h"
#include "util/error.h"

namespace systemservices {

// Operating mode of a service: "auto", "manual" or "absent".
using Mode = apis::ordan::OrdanServiceOperationalMode;
using apis::ordan::ModeAbsent;
using apis::ordan::ModeAuto;
using apis::ordan::ModeManual;

// Chart repository every service is taken from.
inline constexpr const char* RepoNameOrdan = "ordan";

// Errors of the package, compared by identity through any wrapping.
extern const util::Error ErrInvalidParams;                   // "invalid params"
extern const util::Error ErrIncorrectClient;                 // "incorrect cluster client"
extern const util::Error errServiceGroupNotFound;            // "service group not found"
extern const util::Error errServiceNotFound;                 // "service not found"
extern const util::Error errRegisterService;                 // "register service error already registered"
extern const util::Error errRegisterServiceIncorrectParams;  // "register service error incorrect params"

// Catalogue entry of one service. RepoName and ChartVersion are set by Init,
// Insecure by Create and Update; the rest comes from the catalogue.
struct Config {
  std::string Name;  // also the chart name and the resource name
  std::string Description;
  std::string UIname;
  std::string Namespace;
  apis::ordan::OrdanServiceOperationalMode Mode;
  std::map<std::string, std::string> ExtraArgs;
  std::vector<std::string> Dependency;
  bool Hidden = false;
  bool Critical = false;
  bool SingleInstance = false;
  std::string RepoName;
  bool Insecure = false;
  std::string ChartVersion;

  // The resource this entry is written as, with `values` as its chart values.
  apis::ordan::OrdanServiceConfig ToOrdanServiceConfig(const std::string& values) const;
  // Creates the resource; one that already exists is left as it is and counts as success.
  util::Error CreateOSC(const util::Context& ctx, const k8s::ClientPtr& client, const std::string& values) const;
  // Reads the resource and writes it back with spec.mode, spec.dependency,
  // spec.extraargs and spec.customvalues taken from this entry and `values`.
  util::Error UpdateOSC(const util::Context& ctx, const k8s::ClientPtr& client, const std::string& values) const;
  std::string GetEmptyValues() const { return ""; }
};

// What every service offers.
class ServiceConfigManager {
 public:
  virtual ~ServiceConfigManager() = default;
  virtual util::Error Create(const util::Context& ctx) = 0;
  virtual util::Expected<std::string> GenerateValues() = 0;
  virtual const std::string& GetChartVersion() const = 0;
  virtual const std::vector<std::string>& GetDependency() const = 0;
  virtual const std::string& GetDescription() const = 0;
  virtual const std::map<std::string, std::string>& GetExtraArgs() const = 0;
  virtual Mode GetMode() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetNamespace() const = 0;
  virtual const std::string& GetRepoName() const = 0;
  virtual const std::string& GetUIName() const = 0;
  virtual util::Error Init(k8s::ClientPtr client, params::ServiceConfigParams* p) = 0;
  virtual bool IsCritical() const = 0;
  virtual bool IsHidden() const = 0;
  virtual bool IsInsecure() const = 0;
  virtual void SetMode(const Mode& mode) = 0;
  virtual util::Error Update(const util::Context& ctx) = 0;
};

using ServicePtr = std::shared_ptr<ServiceConfigManager>;
// Services of one group by name.
using ServiceMap = std::map<std::string, ServicePtr>;

// A service whose resource carries no chart values of its own.
class GenericService : public ServiceConfigManager, public Config {
 public:
  GenericService() = default;
  explicit GenericService(Config c) : Config(std::move(c)) {}

  // Fails with ErrInvalidParams before Init gave params; otherwise sets Insecure
  // from the registry, generates the values and creates the resource.
  util::Error Create(const util::Context& ctx) override;
  util::Expected<std::string> GenerateValues() override { return GetEmptyValues(); }
  const std::string& GetChartVersion() const override { return ChartVersion; }
  const std::vector<std::string>& GetDependency() const override { return Dependency; }
  const std::string& GetDescription() const override { return Description; }
  const std::map<std::string, std::string>& GetExtraArgs() const override { return ExtraArgs; }
  // "auto" or "manual" when the mode is one of them, otherwise "absent".
  systemservices::Mode GetMode() const override;
  const std::string& GetName() const override { return Name; }
  const std::string& GetNamespace() const override { return Namespace; }
  const std::string& GetRepoName() const override { return RepoName; }
  const std::string& GetUIName() const override { return UIname; }
  // Keeps the client and params; repository "ordan", chart version = the platform
  // release (left empty without params). The mode is not touched.
  util::Error Init(k8s::ClientPtr client, params::ServiceConfigParams* p) override;
  bool IsCritical() const override { return Critical; }
  bool IsHidden() const override { return Hidden; }
  bool IsInsecure() const override { return Insecure; }
  // Accepts exactly "auto", "absent" and "manual"; anything else changes nothing.
  void SetMode(const systemservices::Mode& mode) override;
  // As Create, with UpdateOSC.
  util::Error Update(const util::Context& ctx) override;

  params::ServiceConfigParams* Params() const { return p; }
  const k8s::ClientPtr& Client() const { return cl; }

 protected:
  // The values for Create and Update: ErrInvalidParams without params, else
  // Insecure from the registry and the generated values.
  util::Expected<std::string> ValuesForWrite();

  params::ServiceConfigParams* p = nullptr;  // the cluster's, not owned
  k8s::ClientPtr cl;
};

// A service with chart values of its own: GenerateValues runs the generator
// registered for its name (values::Find). A name without a generator gives
// empty values, as for GenericService.
class Service : public GenericService {
 public:
  using GenericService::GenericService;
  util::Expected<std::string> GenerateValues() override;
};

// The continuous-delivery service: its Update neither checks for params nor
// refreshes Insecure before writing the resource.
class CdService final : public Service {
 public:
  using Service::Service;
  util::Error Update(const util::Context& ctx) override;
};

}  // namespace systemservices
