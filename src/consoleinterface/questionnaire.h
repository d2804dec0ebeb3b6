// The interactive questionnaire of the install commands: asks for every cluster
// parameter the options left open and puts the answers into the record through
// the same setters as the options.
#pragma once

#include <string>

#include "clusterconfig/cluster.h"
#include "clusterconfig/ingress.h"
#include "clusterconfig/inventory.h"
#include "prompt/prompt.h"
#include "util/error.h"

namespace consoleinterface {

// Upper bound (exclusive) of the number of workers asked for.
inline constexpr unsigned MaxWorkerCount = 128;

// What the questions talk to: the console of the widgets, the host access of the
// nodes they add and the resolver of ingress names.
struct QuestionnaireIO {
  prompt::Console console;
  clusterconfig::RemoteHostFactory newHost = clusterconfig::NewRemoteHost;
  clusterconfig::IngressResolver resolve = clusterconfig::ResolveIngressAddressToIPv4;
};

// Runs the question steps in order (name, SSH user, key, layout, masters, bootstrap
// master, API address and balancer, workers, ingress); the first step's error, or success.
util::Error getInteractiveClusterParams(clusterconfig::Cluster& c, const QuestionnaireIO& io = {});

// Asks for `count` node addresses of `type`, adds them (state "notincluster") and
// checks every node of the record after the last one.
util::Error askNodes(unsigned count, clusterconfig::Cluster& c, const nodeconfig::NodeType& type,
                     const QuestionnaireIO& io = {});

}  // namespace consoleinterface
