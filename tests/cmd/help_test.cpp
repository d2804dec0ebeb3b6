// Whole help texts of the main commands, written out by hand.
#include <gtest/gtest.h>

#include "cmd/cli_fixture.h"
#include "util/build_settings.h"

namespace {

using cmdtest::RunCli;

// Inherited flag block that install's subcommands print under the global heading, in alphabetical
// order with -h among them. The cluster and node tests append it after their own text, so both are
// compared against one copy.
const std::string kInstallGlobals = R"(Глобальные параметры:
      --debug                    Выводить в лог всю информацию об ошибках (default false)
      --dry-run                  Только проверка конфигурации. Не вносит реальных изменений (default false)
  -h, --help                     Справка о команде
      --master-nodes strings     Адреса Master-узлов
      --quiet                    Выключить stdout. Только код выхода
      --skip-check               Пропустить проверку хостов перед инсталляцией
      --ssh-private-key string   Путь к файлу приватного ключа SSH
      --ssh-user string          Имя пользователя для подключения по SSH
      --workdir string           Рабочая директория кластера (для файлов конфигурации, логов и пр.)
      --worker-nodes strings     Адреса Worker-узлов
)";

// Root usage without the one-line description above it. It is reused twice: after the banner in
// --help, and after the unknown-command message on stderr, where no banner is printed.
const std::string kRootUsage = R"(Описание:
  ordctl [flags]
  ordctl [команда]

Команды:
  check      Проверка кластера
  completion Сгенерировать скрипт автодополнения для указанной командной оболочки
  help       Помощь по командам
  install    Инсталляция модулей платформы Ордан
  mirror     Создать локальное зеркало репозиториев и реестра образов
  remove     Удаление компонентов платформы
  template   Подготовить ВМ для создания шаблона узла
  version    Показать версию инсталлятора Ордана

Параметры:
  -h, --help      Справка о команде
  -v, --version   Версия для команды ordctl

Выполни "ordctl [команда] --help" для получения дополнительной информации.
)";

TEST(Help, Root) {
  // The description and a blank line go before the shared usage block, so --help output differs
  // from the stderr usage only by this prefix.
  const std::string want = "Модуль развертывания Платформы Ордан\n\n" + kRootUsage;
  // All three spellings must give exactly the same text, exit code 0 and an empty stderr;
  // streaming args[0] names the spelling that failed.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    auto r = RunCli(args);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, want) << args[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST(Help, InstallCluster) {
  // Whole expected text, compared byte for byte, including the tab lines inside the description.
  // The registry default is spliced in from settings::kDefaultRegistry, so the expectation follows
  // that build setting and holds no literal of its own.
  const std::string want = std::string(R"(Развертывание отдельностоящего кластера в интерактивном или тихом режиме.
	
--ntp-servers - укажите корпоративные или публичные NTP-серверы, например 0.ru.pool.ntp.org,1.ru.pool.ntp.org
--disabled-system-services - укажите, какие сервисы не нужно включать по умолчанию
	Список доступных для управления системных сервисов:
[ordan-backup ordan-cd ordan-cert-expiration ordan-dashboards ordan-descheduler ordan-ingress-controller ordan-log-operator ordan-metrics ordan-policy-manager ordan-rollouts ordan-scanner]

Описание:
  ordctl install cluster [flags]

Примеры:
  # Установка в интерактивном режиме
  ordctl install cluster --interactive

  # Установка в ручном режиме
  ordctl install cluster --cluster-name=demo \
    --ssh-user=admin --ssh-private-key=/home/admin/.ssh/id_rsa \
    --ha-type ha --api-endpoint=api.demo.example:6443 \
    --master-nodes=master1.demo.example,master2.demo.example,master3.demo.example \
    --worker-nodes=worker1.demo.example,worker2.demo.example,worker3.demo.example \
    --ingress-vip=192.0.2.10 \
    --ntp-servers=ntp1.demo.example,ntp2.demo.example

  # Установка в смешаном режиме
  ordctl install cluster --interactive --ntp-servers=ntp1.demo.example,ntp2.demo.example \
    --disabled-system-services=ordan-backup,ordan-cd,ordan-descheduler,ordan-rollouts,ordan-scanner

Параметры:
      --api-endpoint string                Адрес API сервера управления кластером
      --cluster-name string                Имя кластера
      --disabled-system-services strings   Список отключенных системных сервисов
      --enabled-system-services strings    Список включенных системных сервисов
      --ha-type string                     Тип доступности кластера. Может быть single или ha
      --ingress string                     Wildcard DNS-запись для ingress в формате apps.corporate.domain
      --ingress-vip string                 VIP адрес для ingress контроллера
      --interactive                        Интерактивный режим (default false)
      --monitoring-endpoint string         Адрес кластера мониторинга для отправки системных метрик
      --ntp-servers string                 Список серверов синхронизации времени (через запятую)
      --pod-subnet string                  Подсеть для Pod-ов (default 172.16.0.0/16) (default "172.16.0.0/16")
      --registry string                    Адрес реестра образов и репозиториев пакетов (default ")") +
                           settings::kDefaultRegistry + R"(")
      --secure                             Установить дополнительные параметры безопасности (default false)
      --service-subnet string              Подсеть для Service-ов (default 10.96.0.0/12) (default "10.96.0.0/12")
      --timezone string                    Часовой пояс (default "Europe/Moscow")
      --use-external-ingress-lb            Использовать внешний балансировщик для Ingress контроллера (default false)
      --use-external-kubeapi-lb            Использовать внешний балансировщик кластерного IP (default false)

)" + kInstallGlobals;
  auto r = RunCli({"install", "cluster", "--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, want);
  // Checked on its own, so the absence of that word is asserted whatever the expected text holds.
  EXPECT_EQ(r.out.find("selinux"), std::string::npos);
  // The help command and -h anywhere on the line give the same text.
  EXPECT_EQ(RunCli({"help", "install", "cluster"}).out, want);
  // -h written between install and cluster still yields the cluster help, not install's.
  EXPECT_EQ(RunCli({"install", "-h", "cluster"}).out, want);
}

// The management text shares its layout with cluster, so only a prefix and a few fragments are
// pinned here.
TEST(Help, InstallManagementDiffersOnlyInTextsAndExamples) {
  auto r = RunCli({"install", "management", "--help"});
  EXPECT_EQ(r.rc, 0);
  // The description, a blank line and the start of the ntp-servers paragraph. Taking substr of the
  // output's first head.size() bytes makes this a prefix check; a shorter output gives a shorter
  // string and the check fails.
  const std::string head =
      "Развертывание кластера управления платформы Ордан в интерактивном или тихом режиме.\n\n--ntp-servers - ";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  // The header must follow a newline directly, without the tab that the cluster text has before
  // it.
  EXPECT_NE(r.out.find("\nСписок доступных для управления системных сервисов:\n[ordan-backup ordan-cd "),
            std::string::npos);
  EXPECT_NE(r.out.find("\n  ordctl install management --interactive\n"), std::string::npos);
  // No literal SUBCMD token may remain anywhere in the output; the two nearby finds require the
  // real command name in the example and in the usage line.
  EXPECT_EQ(r.out.find("SUBCMD"), std::string::npos);
  EXPECT_NE(r.out.find("\n  ordctl install management [flags]\n"), std::string::npos);
}

// The description's second line starts with a tab. There is no local parameter section: the
// examples are followed straight away by the inherited block.
TEST(Help, InstallNode) {
  const std::string want = R"(Добавление worker-узлов в существующий кластер платформы Ордан.
	Нужен доступ к узлу по ssh с помощью ключа, а также директория с файлами первоначальной установки кластера

Описание:
  ordctl install node [flags]

Примеры:
  # добавление двух worker-узлов в кластер my-cluster
  ordctl install node --ssh-private-key=/root/.ssh/id_rsa --ssh-user=root \
    --worker-nodes=worker4.demo.example,worker5.demo.example --workdir=./.my-cluster

)" + kInstallGlobals;
  auto r = RunCli({"install", "node", "--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, want);
}

// install with no subcommand prints its own help to stdout, with exit code 0 and empty stderr.
// Here install's persistent flags sit under the local heading and only -h is global, the reverse
// of what kInstallGlobals shows for the subcommands.
TEST(Help, InstallWithoutSubcommandPrintsItsHelp) {
  const std::string want = R"(Инсталляция модулей платформы Ордан

Описание:
  ordctl install [команда]

Команды:
  cluster    Развертывание кластера платформы Ордан
  management Развертывание платформы Ордан
  node       Добавить узлы в существующий кластер

Параметры:
      --debug                    Выводить в лог всю информацию об ошибках (default false)
      --dry-run                  Только проверка конфигурации. Не вносит реальных изменений (default false)
      --master-nodes strings     Адреса Master-узлов
      --quiet                    Выключить stdout. Только код выхода
      --skip-check               Пропустить проверку хостов перед инсталляцией
      --ssh-private-key string   Путь к файлу приватного ключа SSH
      --ssh-user string          Имя пользователя для подключения по SSH
      --workdir string           Рабочая директория кластера (для файлов конфигурации, логов и пр.)
      --worker-nodes strings     Адреса Worker-узлов

Глобальные параметры:
  -h, --help   Справка о команде

Выполни "ordctl install [команда] --help" для получения дополнительной информации.
)";
  auto r = RunCli({"install"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
}

// mirror install has its own ssh flags with descriptions about the registry host, and only -h is
// inherited, so nothing from install's flag set shows up here.
TEST(Help, MirrorInstall) {
  const std::string want = R"(Развернуть локальное зеркало репозиториев и реестра образов

Описание:
  ordctl mirror install [flags]

Примеры:
  # Установка на локальном узле из бандла
  ordctl mirror install --local --address=mirror.demo.example --bundle=/tmp/ordan-offline-bundle.tgz

  # Установка на удаленном хосте:
  ordctl mirror install --address=mirror.demo.example --ssh-user=admin --ssh-private-key=/home/admin/.ssh/id_rsa

Параметры:
      --address string           Адрес реестра образов и репозиториев пакетов
      --bundle string            Путь к скачанному полному архиву (бандлу)
      --container-name string    Имя контейнера реестра (default "ord_offline_installer")
      --container-port string    Порт контейнера реестра (default "443")
      --dist-dir string          Каталог с архивом пакетов и образов контейнеров (default "/tmp")
      --install-dir string       Каталог для инсталляции реестра (default "/opt/ordan")
      --local                    Развернуть реестр на локальном хосте (default false)
      --ssh-private-key string   Путь к файлу приватного ключа SSH для подключения к хосту реестра
      --ssh-user string          Имя пользователя для подключения по SSH к хосту реестра

Глобальные параметры:
  -h, --help   Справка о команде
)";
  auto r = RunCli({"mirror", "install", "--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, want);
}

// No local parameter section: every flag, --force included, is listed under the global heading.
// The third example comment line ends with a trailing space, which the exact comparison also
// requires.
TEST(Help, RemoveCluster) {
  const std::string want = R"(Удаление кластера и зачистка узлов

Описание:
  ordctl remove cluster [flags]

Примеры:
  # Удалить кластер
  ordctl remove cluster --ssh-user=root --ssh-private-key=/root/.ssh/id_rsa --workdir=./.mycluster/

  # Удалить кластер без запроса подтверждения
  # Если не будет --force, система уточнит намерение администратора. 
  # При добавлении флага --debug будет прописан полный лог.
  # При добавлении флага --quiet  лог не будет прописан.
  ordctl remove cluster --ssh-user=root --ssh-private-key=/root/.ssh/id_rsa --workdir=./.mycluster/ --force

Глобальные параметры:
      --debug                    Выводить в лог всю информацию об ошибках (default false)
      --dry-run                  Только проверка конфигурации. Не вносит реальных изменений (default false)
      --force                    Удалять без подтверждения
  -h, --help                     Справка о команде
      --quiet                    Выключить stdout. Только код выхода
      --ssh-private-key string   Путь к файлу приватного ключа SSH
      --ssh-user string          Имя пользователя для подключения по SSH
      --workdir string           Рабочая директория кластера (для файлов конфигурации, логов и пр.)
)";
  auto r = RunCli({"remove", "cluster", "--help"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, want);
}

// The generated completion help is long, so only its opening, the line that saves the script to a
// system directory, and the usage-to-flags transition are checked.
TEST(Help, CompletionBashUseLineHasNoFlags) {
  auto r = RunCli({"completion", "bash", "--help"});
  EXPECT_EQ(r.rc, 0);
  // The output starts with a newline. Because the prefix is compared with substr, any change in
  // that first paragraph fails the test.
  const std::string head =
      "\nЭтот скрипт зависит от пакета 'bash-completion'.\nЕсли он не установлен, его можно установить с помощью "
      "менеджера пакетов операционной системы.\n\nДля загрузки автодополнения в активной сессии командной оболочки "
      "запусите:\n$ source <(ordctl completion bash)\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("  $ ordctl completion bash > /etc/bash_completion.d/ordctl\n"), std::string::npos);
  // One fragment runs from the end of the description through the usage heading, the bare usage
  // line, the parameter heading and the first flag. It fixes their order and that the usage line
  // carries no [flags]. The whole output is printed on failure.
  EXPECT_NE(r.out.find("новую сессию.\n\nОписание:\n  ordctl completion bash\n\nПараметры:\n"
                       "      --no-descriptions   disable completion descriptions\n"),
            std::string::npos)
      << r.out;
}

// An unknown path after help is not an error: the exit code stays 0 and stdout stays empty, while
// stderr carries the message and then the root usage without the banner.
TEST(Help, UnknownCommandInHelpGoesToStderrWithRootUsage) {
  // The expected message lists the words in brackets: instal inside backticks, and x`y, which
  // itself contains a backtick, inside double quotes.
  auto r = RunCli({"help", "instal", "x`y"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Неизвестная команда [`instal` \"x`y\"]\n" + kRootUsage);
  // With a single unknown word, the bracketed list holds just that word in backticks.
  r = RunCli({"help", "nosuch"});
  EXPECT_EQ(r.err, "Неизвестная команда [`nosuch`]\n" + kRootUsage);
}

TEST(Version, BannerVersionCommandAndFlag) {
  // With no arguments and a test build, the root prints a two-line banner with the version instead
  // of the usage.
  auto r = RunCli({}, nullptr, cmdtest::TestBuild());
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "Модуль развертывания Платформы Ордан.\nВерсия:  2.5.2\n");

  // -v and --version both print the short one-line form.
  r = RunCli({"-v"}, nullptr, cmdtest::TestBuild());
  EXPECT_EQ(r.out, "ordctl версия 2.5.2\n");
  EXPECT_EQ(RunCli({"--version"}, nullptr, cmdtest::TestBuild()).out, "ordctl версия 2.5.2\n");

  const std::string line1 = "Платформа управления кластерами контейнеризации Ордан. Модуль первоначального развертывания\n";
  // The version command prints the long block. For a release build it goes from the version
  // straight to the commit line.
  r = RunCli({"version"}, nullptr, cmdtest::TestBuild("release"));
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, line1 + "Версия:  2.5.2\nКоммит:  0a1b2c3d\nСайт: https://site.test\nПоддержка: help@site.test\n");
  // A dev build gets one more line, between the version and the commit, saying the build is not
  // stable.
  r = RunCli({"version"}, nullptr, cmdtest::TestBuild("dev"));
  EXPECT_EQ(r.out, line1 +
                       "Версия:  2.5.2\nСтабильная версия: нет\nКоммит:  0a1b2c3d\nСайт: https://site.test\n"
                       "Поддержка: help@site.test\n");
  // The version option belongs to the root only.
  r = RunCli({"install", "-v"});
  // Only the exit code 1 is checked; neither stream's text is compared.
  EXPECT_EQ(r.rc, 1);
}

}  // namespace
