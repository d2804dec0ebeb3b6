/*
 * Checks that AddToScheme registers four node configuration kinds under node.ordan.example/v1beta2
 * as cluster-scoped with their resource paths, and that another version of the group is not
 * registered.
 */
#include <gtest/gtest.h>

#include "apis/nodeconfig/scheme.h"
#include "apis/nodeconfig/types.h"

namespace v1 = apis::v1beta2;

TEST(NodeConfigScheme, RegistersTheFourKinds) {
  k8s::Scheme s;
  v1::AddToScheme(s);
  for (const char* kind : {"NodeConfig", "NodeConfigList", "NodeConfigItem", "NodeConfigItemList"}) {
    auto r = s.ForKind("node.ordan.example/v1beta2", kind);
    ASSERT_TRUE(r.ok()) << kind;
    EXPECT_FALSE(r->Namespaced);
    // With no namespace the path is /apis/group/version/plural/name. Both item kinds use
    // "nodeconfigitems" and both config kinds "nodeconfigs", so each list kind shares its
    // element's plural.
    EXPECT_EQ(r->Path("", "x"), std::string("/apis/node.ordan.example/v1beta2/") +
                                    (std::string(kind).starts_with("NodeConfigItem") ? "nodeconfigitems" : "nodeconfigs") +
                                    "/x");
  }
  EXPECT_FALSE(s.ForKind("node.ordan.example/v1beta1", "NodeConfig").ok());
}
