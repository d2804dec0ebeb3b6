/*
 * Builds the command tree and its defaults. Flows::Default wires each flow slot to its
 * console-interface function, and BuildInfo::Default fills in the build data from the build
 * settings. NewRootCommand takes both through env and adds the top-level commands and the root
 * options. BindFlags is what the commands' PreRun hooks use to bind their options by name.
 */
#include <ostream>

#include "cmd/commands.h"
#include "consoleinterface/flows.h"
#include "util/build_settings.h"

namespace cmd {

Flows Flows::Default() {
  Flows f;
  f.InstallCluster = consoleinterface::InstallClusterFlow;
  f.InstallManagement = consoleinterface::InstallManagementFlow;
  f.AddNodes = consoleinterface::AddNodesToCluster;
  f.RemoveCluster = consoleinterface::RemoveClusterFlow;
  f.KubeBench = consoleinterface::RunKubeBench;
  f.KubeHunter = consoleinterface::RunKubeHunter;
  f.MirrorInstall = consoleinterface::MirrorInstall;
  f.PrepareTemplate = consoleinterface::PrepareTemplateFlow;
  f.MirrorDownload = consoleinterface::MirrorDownload;
  return f;
}

BuildInfo BuildInfo::Default() {
  return BuildInfo{settings::kOrdctlVersion, settings::kOrdctlBuildType, settings::kOrdctlCommit,
                   settings::kVendorSite, settings::kSupportEmail};
}

std::unique_ptr<Command> NewRootCommand(const Env& env) {
  auto root = std::make_unique<Command>();
  root->Use = "ordctl";
  root->Short = "Модуль развертывания Платформы Ордан";
  root->Long = root->Short;
  const std::string version = env.build.Version;
  // The version is copied into the lambda, so root's Run prints it without holding on to env.
  root->Run = [version](Command& c, const std::vector<std::string>&) -> util::Error {
    c.Out() << "Модуль развертывания Платформы Ордан.\nВерсия: " << " " << version << "\n";
    return {};
  };

  AddCheckCommand(*root, env);
  AddInstallCommand(*root, env);
  AddMirrorCommand(*root, env);
  AddRemoveCommand(*root, env);
  AddTemplateCommand(*root, env);
  AddVersionCommand(*root, env);
  AddCompletionCommand(*root, env);
  AddHelpCommand(*root, env);

  // help is declared with the trailing true, like the remove group's shared options, and gets -h;
  // version is declared without it and gets -v.
  root->AddBoolFlag("help", false, "Справка о команде", true).Shorthand = 'h';
  root->AddBoolFlag("version", false, "Версия для команды " + root->Name()).Shorthand = 'v';
  return root;
}

void BindFlags(Command& c, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    // Names with no matching option are skipped, so a list may name options that a command lacks.
    if (Flag* f = c.LookupFlag(n)) BindOption(n, f->Value);
  }
}

}  // namespace cmd
