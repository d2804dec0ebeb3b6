// Options, long-text parts and examples shared by install cluster and install management.
#include "cmd/install_common.h"

#include <algorithm>

#include "systemservices/base_catalogue.h"
#include "util/build_settings.h"
#include "util/text.h"

namespace cmd {

// Declares the options that the cluster and management install commands share. Only the names,
// defaults and help texts are set here; each command's PreRun binds them with BindInstallFlags
// before Run.
void AddClusterInstallFlags(Command& c) {
  c.AddStringFlag("cluster-name", "", "Имя кластера");
  c.AddStringFlag("ha-type", "", "Тип доступности кластера. Может быть single или ha");
  // The bool help texts spell out "(default false)" themselves, because FlagUsageText appends a
  // default only when it is not the zero value.
  c.AddBoolFlag("use-external-kubeapi-lb", false, "Использовать внешний балансировщик кластерного IP (default false)");
  c.AddBoolFlag("use-external-ingress-lb", false,
                "Использовать внешний балансировщик для Ingress контроллера (default false)");
  c.AddStringFlag("api-endpoint", "", "Адрес API сервера управления кластером");
  c.AddBoolFlag("interactive", false, "Интерактивный режим (default false)");
  c.AddBoolFlag("secure", false, "Установить дополнительные параметры безопасности (default false)");
  c.AddStringFlag("ingress", "", "Wildcard DNS-запись для ingress в формате apps.corporate.domain");
  c.AddStringFlag("ingress-vip", "", "VIP адрес для ingress контроллера");
  // The default is the build-wide registry constant, the same one the template command uses and
  // the mirror download source is built from.
  c.AddStringFlag("registry", settings::kDefaultRegistry, "Адрес реестра образов и репозиториев пакетов");
  c.AddStringFlag("timezone", "Europe/Moscow", "Часовой пояс");
  c.AddStringFlag("ntp-servers", "", "Список серверов синхронизации времени (через запятую)");
  c.AddStringFlag("monitoring-endpoint", "", "Адрес кластера мониторинга для отправки системных метрик");
  // Both lists start empty. The long help shows which service names the program treats as
  // manageable.
  c.AddListFlag("enabled-system-services", {}, "Список включенных системных сервисов");
  c.AddListFlag("disabled-system-services", {}, "Список отключенных системных сервисов");
  c.AddStringFlag("pod-subnet", "172.16.0.0/16", "Подсеть для Pod-ов (default 172.16.0.0/16)");
  c.AddStringFlag("service-subnet", "10.96.0.0/12", "Подсеть для Service-ов (default 10.96.0.0/12)");
}

// Each part begins with a line end, so it can follow directly after the caller's own sentence
// inside a format string.
std::string InstallHelpNote() {
  return "\n--ntp-servers - укажите корпоративные или публичные NTP-серверы, например 0.ru.pool.ntp.org,1.ru.pool.ntp.org"
         "\n--disabled-system-services - укажите, какие сервисы не нужно включать по умолчанию";
}

// Takes the non-critical base services and sorts them so the order is stable. It then puts them,
// space-separated and in brackets, into the %v slot. For example {"b","a"} gives "[a b]", and an
// empty list gives "[]".
std::string GetFormattedBaseServicesList() {
  std::vector<std::string> names = systemservices::GetNonCriticalServices();
  std::sort(names.begin(), names.end());
  return util::ReplaceAll("Список доступных для управления системных сервисов:\n%v\n", "%v",
                          "[" + util::Join(names, " ") + "]");
}

// One set of three examples serves both install subcommands. The subcommand name stands in for
// SUBCMD, so "cluster" turns every example into an install cluster command line.
std::string GetFormattedExamples(const std::string& subcommand) {
  static const char* const kExamples =
      "  # Установка в интерактивном режиме\n"
      "  ordctl install SUBCMD --interactive\n"
      "\n"
      "  # Установка в ручном режиме\n"
      "  ordctl install SUBCMD --cluster-name=demo \\\n"
      "    --ssh-user=admin --ssh-private-key=/home/admin/.ssh/id_rsa \\\n"
      "    --ha-type ha --api-endpoint=api.demo.example:6443 \\\n"
      "    --master-nodes=master1.demo.example,master2.demo.example,master3.demo.example \\\n"
      "    --worker-nodes=worker1.demo.example,worker2.demo.example,worker3.demo.example \\\n"
      "    --ingress-vip=192.0.2.10 \\\n"
      "    --ntp-servers=ntp1.demo.example,ntp2.demo.example\n"
      "\n"
      "  # Установка в смешаном режиме\n"
      "  ordctl install SUBCMD --interactive --ntp-servers=ntp1.demo.example,ntp2.demo.example \\\n"
      "    --disabled-system-services=ordan-backup,ordan-cd,ordan-descheduler,ordan-rollouts,ordan-scanner";
  // Every occurrence is replaced, so all three examples name the same subcommand.
  return util::ReplaceAll(kExamples, "SUBCMD", subcommand);
}

}  // namespace cmd
