/*
 * Registers mirror download, which fetches the offline archive. Run reads source and destination
 * back with GetString and parses source as a URL. It then passes the source, its host and the
 * destination directory to the download flow and returns the flow's result unwrapped. A parse
 * failure returns before the flow runs.
 */
#include "cmd/commands.h"
#include "util/build_settings.h"
#include "util/format.h"
#include "validator/url.h"

namespace cmd {

void AddMirrorDownloadCommand(Command& mirror, const Env& env) {
  auto c = std::make_unique<Command>();
  c->Use = "download";
  c->Short = "Скачать архив с пакетами и системными образами контейнеров";
  c->Example =
      "  # Скачать архив с пакетами и системными образами контейнеров\n"
      "  ordctl mirror download";
  // The default source is the build-wide registry address plus a fixed archive path.
  c->AddStringFlag("source",
                   std::string("https://") + settings::kDefaultRegistry +
                       "/repository/ordan_bin/ordan_offline/ordan-offline-downloader.tgz",
                   "Адрес исходного реестра");
  Flag& destination = c->AddStringFlag("destination", "/tmp", "Каталог для записи файла архива");
  // destination is bound as soon as the command is registered, while source is bound only in
  // PreRun.
  BindOption("destination", destination.Value);
  c->PreRun = [](Command& self, const std::vector<std::string>&) -> util::Error {
    BindFlags(self, {"source"});
    return {};
  };
  auto flow = env.flows.MirrorDownload;
  c->Run = [flow](Command&, const std::vector<std::string>&) -> util::Error {
    const std::string source = GetString("source");
    const std::string destination = GetString("destination");
    auto url = validator::ParseURL(source);
    if (!url) return util::Errorf("ошибка парсинга %s :%w", source, url.error());
    return flow(source, url->Host, destination);
  };
  mirror.AddCommand(std::move(c));
}

}  // namespace cmd
