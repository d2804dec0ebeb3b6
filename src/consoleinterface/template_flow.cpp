/*
 * Prepares the machine it runs on as a template node. It wraps the local host as a template-type
 * node that is not in a cluster, hands it to the template preparation with the registry and
 * SELinux options and the program's binary version, and prints its progress to standard output.
 */
#include <iostream>
#include <memory>

#include "cmd/config_store.h"
#include "consoleinterface/binary_version.h"
#include "consoleinterface/flows.h"
#include "hostlocal/local_linux_host.h"
#include "nodeconfig/cluster_node.h"
#include "template/template.h"
#include "util/format.h"

namespace consoleinterface {

util::Error PrepareTemplateFlow() {
  std::cout << "Подготовка узла" << std::endl;
  nodeconfig::ClusterNode node(nodeconfig::NodeTypeTemplate, nodeconfig::NodeStateNotInCluster,
                               std::make_shared<hostlocal::LocalLinuxHost>());
  if (auto err = template_::PrepareTemplateHost(node, cmd::GetString("registry"), cmd::GetBool("selinux"),
                                                OrdctlBinaryVersion))
    return util::Errorf("не удалось подготовить узел: %w", err);
  // This is reached only when preparation succeeded; a failure returns the wrapped error before
  // this message, so the message is never printed then.
  std::cout << "Подготовка узла завершена \nИз ВМ можно создать шаблон" << std::endl;
  return {};
}

}  // namespace consoleinterface
