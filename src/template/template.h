// Turns the machine the installer runs on into a node template: the node agent, the
// platform's baseline for a template node, then the machine's identity wiped
// (cloud-init state, machine identifier, DHCP leases) so every clone starts fresh.
#pragma once

#include <string>

#include "hostinterface/host_exec.h"
#include "nodeconfig/cluster_node.h"
#include "util/context.h"
#include "util/error.h"

namespace template_ {

// Installs the agent, checks the machine (strict checks off), applies the baseline
// (twice on "debian" and "redos") and cleans the machine. `polling` paces the agent's
// status polling and the pauses around the containerd restart.
util::Error PrepareTemplateHost(nodeconfig::ClusterNode& node, const std::string& registry, bool selinux,
                                const std::string& version,
                                const nodeconfig::StatusPolling& polling = nodeconfig::StatusPolling());

// Removes the distribution's cloud-init; results are ignored.
void purgeCloudInitDeb(const util::Context& ctx, hostinterface::HostExec& host);
// Wipes the machine's identity for its operating system; results are ignored.
void cleanTemplate(const util::Context& ctx, const std::string& operatingSystem, hostinterface::HostExec& host);

}  // namespace template_
