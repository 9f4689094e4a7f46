// Linked into every test program that runs as several shards (GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX). The framework has chosen this shard's tests before it sets environments up;
// the variables go then, so that a test that starts its own program again to run one test in a
// child process runs that test instead of the child's share of it.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ShardVariables : public ::testing::Environment {
public:
    void SetUp() override
    {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ShardVariables);

} // namespace
