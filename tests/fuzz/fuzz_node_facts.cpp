// What the node agent prints: the host report of "ordd node info" decoded into a node
// record and put through the host checks that read it, and the version text of
// "ordd version".
#include <cstddef>
#include <cstdint>
#include <string>

#include "nodeconfig/cluster_node.h"
#include "nodeconfig/ordd_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)nodeconfig::parseOrddVersion(text);

  for (const char* type : {nodeconfig::NodeTypeMaster, nodeconfig::NodeTypeWorker}) {
    nodeconfig::ClusterNode node;
    if (node.ParseOrddStatus(text)) return 0;
    node.Type = type;
    (void)node.Check(true);
    (void)node.GetUUID();
    (void)node.GetAddress();
  }
  return 0;
}
