/*
 * Generates the ordan-log-operator values. Only platform and managed clusters get an OpenSearch
 * output; any other cluster type encodes an empty map.
 */
#include "systemservices/lib/generators.h"
#include "systemservices/lib/values_yaml.h"

namespace systemservices::lib::base::fluentbit {

util::Expected<std::string> GenerateValues(params::ServiceConfigParams* p) {
  if (!p) return util::Error::New("invalid params");
  Value doc = Value::Map();
  const std::string type = p->GetClusterType();
  if (type == params::ClusterTypePlatform || type == params::ClusterTypeManaged) {
    // OpensearchURI is filled in when the mgmt opensearch generator has already run on the same
    // params with an ingress domain. Otherwise the same "opensearch" ingress host is built here.
    const std::string host = p->OpensearchURI.empty() ? p->BuildIngressString("opensearch") : p->OpensearchURI;
    doc.Set("fluentbit", Value::Map({
                             {"output", Value::Map({
                                            {"opensearch", Value::Map({
                                                               {"host", Value::Text(host)},
                                                               {"logstashPrefix", Value::Text(p->ClusterName)},
                                                           })},
                                        })},
                         }));
  }
  return EncodeValues(doc);
}

}  // namespace systemservices::lib::base::fluentbit
