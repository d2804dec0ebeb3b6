// Building the command tree: each command file adds its command to its parent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cmd/command.h"
#include "util/error.h"

namespace cmd {

// The flows the commands run (consoleinterface by default; tests put fakes here).
struct Flows {
  std::function<util::Error()> InstallCluster;
  std::function<util::Error()> InstallManagement;
  std::function<util::Error()> AddNodes;
  std::function<util::Error()> RemoveCluster;
  std::function<util::Error()> KubeBench;
  std::function<util::Error()> KubeHunter;
  std::function<util::Error()> MirrorInstall;
  std::function<util::Error()> PrepareTemplate;
  std::function<util::Error(const std::string& source, const std::string& host, const std::string& destination)>
      MirrorDownload;

  // The program's own flows.
  static Flows Default();
};

// Build settings shown by the version texts.
struct BuildInfo {
  std::string Version;
  std::string BuildType;
  std::string Commit;
  std::string Site;
  std::string Support;

  // The program's own build settings.
  static BuildInfo Default();
};

// What the commands share while the tree lives.
struct Env {
  Flows flows;
  BuildInfo build;
};

// The whole tree; env must outlive it.
std::unique_ptr<Command> NewRootCommand(const Env& env);

// One per command file.
void AddInstallCommand(Command& root, const Env& env);
void AddInstallClusterCommand(Command& install, const Env& env);
void AddInstallManagementCommand(Command& install, const Env& env);
void AddInstallNodeCommand(Command& install, const Env& env);
void AddCheckCommand(Command& root, const Env& env);
void AddCheckKubeBenchCommand(Command& check, const Env& env);
void AddCheckKubeHunterCommand(Command& check, const Env& env);
void AddMirrorCommand(Command& root, const Env& env);
void AddMirrorDownloadCommand(Command& mirror, const Env& env);
void AddMirrorInstallCommand(Command& mirror, const Env& env);
void AddRemoveCommand(Command& root, const Env& env);
void AddRemoveClusterCommand(Command& remove, const Env& env);
void AddTemplateCommand(Command& root, const Env& env);
void AddVersionCommand(Command& root, const Env& env);
void AddCompletionCommand(Command& root, const Env& env);
void AddHelpCommand(Command& root, const Env& env);

// Options shared by install cluster and install management.
void AddClusterInstallFlags(Command& c);
// Binds the common install set, then (withCluster) the cluster-install options.
void BindInstallFlags(Command& c, bool withCluster);
// Binds each named option of c to the store under its name.
void BindFlags(Command& c, const std::vector<std::string>& names);

// Texts of the version command and the --version option.
std::string VersionText(const BuildInfo& b);
std::string VersionTemplate(const Command& root, const BuildInfo& b);

}  // namespace cmd
