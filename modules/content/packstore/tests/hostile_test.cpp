// Hostile packs: each is refused with its message, quickly and without writing outside the
// assets folder. The entry limits are lowered for the test so that the packs stay small; the
// nesting limit is the importer's own.
#include <chrono>

#include "ImportTest.h"

namespace {

struct Hostile {
    std::string what;
    std::string description;
    std::function<void(KICPackLimits&)> limit;
    std::string message;
};

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Each hostile pack is refused quickly, leaves nothing behind, and says what is wrong with it, in the
// log and in the failure report to the importer's caller.
TEST_F(ImportTest, HostilePacksAreRefusedWithTheirMessage)
{
    const std::string asset = "{\"id\":\"HOST-0000-0001\"";
    std::string manyEntries;
    for (int i = 0; i < 300; ++i) manyEntries += ",\"e" + std::to_string(i) + "\":\"\"";
    const std::vector<Hostile> cases = {
        {"data file past its limit", "{\"assets\":[" + asset + ",\"data_size\":3000000}]}",
         [](KICPackLimits& l) { l.dataFile = 1 << 20; },
         "Content pack entry (data/HOST-0000-0001.ink) exceeds its limit"},
        {"thumbnail past its limit", "{\"assets\":[" + asset + ",\"thumbnail\":200000}]}",
         [](KICPackLimits& l) { l.thumbnail = 100000; }, "Content pack entry (thumbs/HOST-0000-0001.png) exceeds its limit"},
        {"too many entries", "{\"entries\":{\"x\":\"\"" + manyEntries + "}}", [](KICPackLimits& l) { l.entries = 256; },
         "Content pack entry (*) exceeds its limit"},
        {"assets.xml past its limit",
         "{\"entries\":{\"assets.xml\":\"<ASSETS><DATA>" + Repeat("<!-- padding padding padding -->", 20000) +
             "</DATA></ASSETS>\"}}",
         [](KICPackLimits& l) { l.xmlEntry = 64 * 1024; }, "Content pack entry (assets.xml) exceeds its limit"},
        {"everything unpacked past its limit",
         "{\"assets\":[" + asset + ",\"data_size\":600000},{\"id\":\"HOST-0000-0002\",\"data_size\":600000}]}",
         [](KICPackLimits& l) { l.unpacked = 1 << 20; }, "exceeds its limit"},
        {"groups nested 100,000 deep",
         "{\"entries\":{\"assets.xml\":\"<ASSETS><DATA/><GROUPS>" + Repeat("<GROUP NAME='g'>", 100000) +
             Repeat("</GROUP>", 100000) + "</GROUPS></ASSETS>\"}}",
         [](KICPackLimits&) {}, "Content pack entry (assets.xml) exceeds its limit"},
        {"age of two billion years",
         "{\"facts\":[{\"entity\":\"E\",\"attr\":\"A\",\"value\":\"V\",\"min\":0,\"max\":2000000000}]}",
         [](KICPackLimits&) {}, "Invalid age attribute values (0:2000000000)"},
    };
    std::vector<std::string> descriptions;
    for (const Hostile& c : cases) descriptions.push_back(c.description);
    const std::vector<std::string> packs = Packs(descriptions);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Hostile& c = cases[i];
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(assets);
        KICPackImportExport importer(kpl::FromUtf8(assets).c_str());
        c.limit(importer.limits);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Import(packs[i], &importer)) << c.what;
        // Refused before doing the work its claims ask for; the bound leaves
        // room for a loaded machine, where the first import also pays for loading the modules.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
        EXPECT_NE(Logged().find(c.message), std::string::npos) << c.what << "\n" << Logged();
        // The importer's caller is told the same, once, in the failure report.
        ASSERT_EQ(g_reportFailures.size(), 1u) << c.what;
        EXPECT_NE(kpl::ToUtf8(g_reportFailures[0]).find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(State().files.size(), 0u) << c.what;
        EXPECT_EQ(Count("ContentPack"), 0) << c.what;
    }
}

} // namespace

namespace {

// Groups nested 64 deep import; 65 deep are refused.
TEST_F(ImportTest, GroupsNestUpTo64Deep)
{
    auto nested = [](int depth) {
        return "{\"entries\":{\"assets.xml\":\"<ASSETS><DATA/><GROUPS>" + Repeat("<GROUP NAME='g'><TAGS><TAG>t</TAG></TAGS>", depth) +
               Repeat("</GROUP>", depth) + "</GROUPS></ASSETS>\"}}";
    };
    const std::vector<std::string> packs = Packs({nested(64), nested(65)});
    EXPECT_TRUE(Import(packs[0])) << Logged();
    EXPECT_EQ(Count("AssetGroup"), 65); // the root and 64
    std::filesystem::remove_all(content);
    std::filesystem::create_directories(assets);
    EXPECT_FALSE(Import(packs[1]));
    EXPECT_NE(Logged().find("Content pack entry (assets.xml) exceeds its limit"), std::string::npos) << Logged();
}

} // namespace
