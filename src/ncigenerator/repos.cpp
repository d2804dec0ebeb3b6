/*
 * Returns two repository entries per supported system: the family's universal repository first,
 * then the system's own. Debian-style entries carry a full apt source line and a key URL on the
 * registry. RPM entries carry an https URL from getYumRepoURL and reuse the name as description.
 * Any other os, or ubuntu with a release other than focal or jammy, gives an empty list.
 */
#include "ncigenerator/ncigenerator.h"
#include "util/format.h"

namespace ncigenerator {

namespace {

v1::Repo DebRepo(const std::string& name, const std::string& address, const std::string& registry) {
  v1::Repo r;
  r.Name = name;
  r.State = v1::RepoStatePresent;
  r.Address = address;
  r.KeyURL = util::Sprintf("https://%s/ordan.gpg", registry);
  return r;
}

v1::Repo RpmRepo(const std::string& name, const std::string& path, const std::string& registry) {
  v1::Repo r;
  r.Name = name;
  r.Description = name;
  r.State = v1::RepoStatePresent;
  r.Address = getYumRepoURL(path, registry);
  return r;
}

}  // namespace

std::string getYumRepoURL(const std::string& name, const std::string& registry) {
  return "https://" + util::Sprintf("%s/repository/%s", registry, name);
}

std::vector<v1::Repo> GetNCIRepo(const std::string& os, const std::string& release, const std::string& registry) {
  // addressFormat must hold exactly one %s, which receives the registry.
  const auto deb = [&](const std::string& name, const char* addressFormat) {
    return std::vector<v1::Repo>{
        DebRepo("ordan_deb_universal",
                util::Sprintf("deb [arch=amd64] https://%s/repository/ordan_deb_universal/ main main", registry),
                registry),
        DebRepo(name, util::Sprintf(addressFormat, registry), registry)};
  };
  const auto rpm = [&](const std::string& name, const std::string& path) {
    return std::vector<v1::Repo>{RpmRepo("ordan_rpm_universal", "ordan_rpm_universal", registry),
                                 RpmRepo(name, path, registry)};
  };
  if (os == "ol") return rpm("ordan_rpm_oel", "ordan_rpm_oel");
  // Here the repository name and its URL path differ, unlike most RPM systems.
  if (os == "rels") return rpm("ordan_rpm_rosa", "ordan_rpm_rosa_c");
  if (os == "rhel") return rpm("ordan_rpm_rhel", "ordan_rpm_rhel");
  if (os == "redos") return rpm("ordan_rpm_red", "ordan_rpm_redos");
  if (os == "rocky") return rpm("ordan_rpm_rocky", "ordan_rpm_rocky");
  if (os == "astra") return deb("ordan_astra_se", "deb [arch=amd64] https://%s/repository/ordan_astra_se/ main main");
  if (os == "debian")
    return deb("ordan_deb_debian", "deb [arch=amd64] https://%s/repository/ordan_deb_debian/ main main");
  if (os == "ubuntu" && release == "focal")
    return deb("ordan_deb_ubuntu", "deb [arch=amd64] https://%s/repository/ordan_ubuntu/ main main");
  if (os == "ubuntu" && release == "jammy")
    return deb("ordan_deb_ubuntu", "deb [arch=amd64] https://%s/repository/ordan_deb_ubuntu_2204/ main main");
  if (os == "Astra Linux (Orel)")
    return deb("main/main", "deb [arch=amd64] https://%s/repository/ordan/ main main");
  return {};
}

}  // namespace ncigenerator
