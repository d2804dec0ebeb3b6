// The three YAML writers (cluster file, service parameters, kubeadm documents) quote
// exactly the texts the shared rule names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apis/kubeadm/apiyaml.h"
#include "clusterconfig/file_codec.h"
#include "systemservices/params/service_config_params.h"
#include "util/yaml_quote.h"

namespace {

// The scalar written after "<key>: " at the start of a line, up to the end of that line.
std::string ScalarAfter(const std::string& text, const std::string& key) {
  const std::string lines = "\n" + text;
  const size_t at = lines.find("\n" + key + ": ");
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + key.size() + 3;
  return lines.substr(start, lines.find('\n', start) - start);
}

TEST(YamlWriters, QuoteExactlyWhatTheSharedRuleNames) {
  const std::vector<std::string> texts = {"0b101", "-0b1", "0X1F", "-0o7", "089", "+_1", "1_000", "<<", "y",
                                          "off", "1:30", ".5_0", "2024-1-2", "2024-01-02 10:00:00", ".5", "1e5", "007",
                                          "abc", "10.0.0.1", "v1.28.3", "1:60", "2024-01-02T10:00", "0x"};
  for (const std::string& t : texts) {
    const std::string want = util::YamlNeedsQuotes(t) ? "\"" + t + "\"" : t;

    systemservices::params::ServiceConfigParams p;
    p.MonitoringID = t;
    auto dump = p.Dump();
    ASSERT_TRUE(dump.ok()) << dump.error().message();
    EXPECT_EQ(ScalarAfter(*dump, "monitoringid"), want) << "service parameters, text " << t;

    auto file = clusterconfig::filecodec::Marshal(p);
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(ScalarAfter(*file, "monitoringid"), want) << "cluster file, text " << t;

    auto yaml = apis::kubeadm::ToYaml(nlohmann::ordered_json::object({{"value", t}}));
    ASSERT_TRUE(yaml.ok()) << yaml.error().message();
    EXPECT_EQ(ScalarAfter(*yaml, "value"), want) << "kubeadm document, text " << t;
  }
}

}  // namespace
