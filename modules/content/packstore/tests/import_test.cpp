// Content-pack import: new packs, the installed version again, older versions and upgrades, the
// messages of packs that break the format, progress, and the refusals that keep the repository
// whole (IDs that would leave the assets folder, unknown types, ages out of range, versions
// that are not numbers).
#include "ImportTest.h"

namespace {

std::string PackJson(const std::string& name, const std::string& version, const std::string& assets,
                     const std::string& more = "")
{
    return "{\"name\":\"" + name + "\",\"version\":\"" + version + "\",\"assets\":[" + assets + "]" + more + "}";
}

const std::string kFacts = ",\"facts\":[{\"entity\":\"CAT\",\"attr\":\"COLOUR\",\"value\":\"GREY\",\"min\":5,\"max\":7},"
                           "{\"entity\":\"DOG\",\"attr\":\"COLOUR\",\"value\":\"BROWN\",\"min\":6,\"max\":9}]";
const std::string kEnglish = ",\"strings\":{\"en_us\":[[\"CAT\",\"cat\",\"cats\"],[\"DOG\",\"dog\"]]}";
const std::string kBoth = ",\"strings\":{\"en_us\":[[\"CAT\",\"cat\",\"cats\"],[\"DOG\",\"dog\"]],"
                          "\"fr_fr\":[[\"CAT\",\"chat\"]]}";

TEST_F(ImportTest, VersionsDecideWhatAnImportDoes)
{
    const std::string v1 = Pack(PackJson("P", "1.1", Assets("ONE", 3), kFacts + kEnglish));
    ASSERT_TRUE(Import(v1));
    const RepositoryState installed = State();
    EXPECT_EQ(installed.counts, (std::vector<int>{1, 3, 3, 3, 1, 0, 0, 2, 2, 2, 2, 2, 1, 2}));
    ASSERT_EQ(installed.files.size(), 3u);
    // Every data file holds its entry's bytes.
    EXPECT_EQ(installed.files.at("00/00/ONE-000000-0000.ink"), Entry(v1, "data/ONE-000000-0000.ink"));
    EXPECT_EQ(Sql("SELECT Version FROM ContentPack"), "1.1");

    struct Step {
        std::string version;
        std::string assets;
        std::string more;
        bool imported;
        std::string logged;
    };
    // Each row runs on the repository the rows before left.
    const std::vector<Step> steps = {
        // The same version adding a strings file: only the new language.
        {"1.1", Assets("ONE", 3), kFacts + kBoth, true, "Version 1.1 of content pack P already exists"},
        {"1.10", Assets("ONE", 3), kFacts + kBoth, true, "Version 1.10 of content pack P already exists"},
        {"1.0", Assets("OLD", 2), kFacts, false, "Newer version of content pack P already installed"},
        {"x1", Assets("ONE", 3), kFacts, false, "Error exists in content pack P"},
        {"nan", Assets("ONE", 3), kFacts, false, "Error exists in content pack P"},
        {"inf", Assets("ONE", 3), kFacts, false, "Error exists in content pack P"},
    };
    std::vector<std::string> descriptions;
    for (const Step& step : steps) descriptions.push_back(PackJson("P", step.version, step.assets, step.more));
    descriptions.push_back(PackJson("P", "1.2", Assets("TWO", 2), kFacts + kEnglish));
    descriptions.push_back(PackJson("P", "2.0", Assets("TWO", 2), kFacts));
    descriptions.push_back(PackJson("P", "2", Assets("THREE", 1), kFacts));
    const std::vector<std::string> packs = Packs(descriptions);
    RepositoryState before = installed;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const bool imported = Import(packs[i]);
        EXPECT_EQ(imported, step.imported) << step.version;
        EXPECT_NE(Logged().find(step.logged), std::string::npos) << step.version << ": " << Logged();
        RepositoryState after = State();
        if (step.version == "1.1") {
            // One language, its pack link and one translation more; no asset or fact touched.
            EXPECT_EQ(after.counts, (std::vector<int>{1, 3, 3, 3, 1, 0, 0, 2, 2, 2, 2, 3, 2, 3}));
            EXPECT_EQ(after.files, before.files);
        } else {
            EXPECT_EQ(after, before) << step.version;
        }
        before = after;
    }

    // The upgrade: the installed pack's own files go, the new ones come, no copy is left.
    ASSERT_TRUE(Import(packs[steps.size()]));
    EXPECT_NE(Logged().find("Version 1.2 is an upgrade of content pack P"), std::string::npos);
    const RepositoryState upgraded = State();
    EXPECT_EQ(upgraded.counts, (std::vector<int>{1, 2, 2, 2, 1, 0, 0, 2, 2, 2, 2, 2, 1, 2}));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : upgraded.files) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"00/00/TWO-000000-0000.ink", "01/07/TWO-000001-0107.ink"}));
    // "2" and "2.0" are one version.
    ASSERT_TRUE(Import(packs[steps.size() + 1]));
    EXPECT_TRUE(Import(packs[steps.size() + 2]));
    EXPECT_NE(Logged().find("Version 2 of content pack P already exists"), std::string::npos);
}

TEST_F(ImportTest, UnreadableVersionImportsWhenNoPackOfThatNameIsInstalled)
{
    EXPECT_TRUE(Import(Pack(PackJson("Q", "x1", Assets("Q", 1), kFacts))));
    EXPECT_EQ(Sql("SELECT Version FROM ContentPack"), "x1");
}

TEST_F(ImportTest, SharedAssetIsLinkedWithoutCopyingAgain)
{
    ASSERT_TRUE(Import(Pack(PackJson("A", "1", Assets("SHARED", 2), kFacts))));
    const std::string path = assets + "/00/00/SHARED-000000-0000.ink";
    std::filesystem::last_write_time(path, std::filesystem::file_time_type());
    ASSERT_TRUE(Import(Pack(PackJson("B", "1", Assets("SHARED", 1), kFacts))));
    EXPECT_EQ(std::filesystem::last_write_time(path), std::filesystem::file_time_type());
    EXPECT_EQ(Count("AssetPackMap"), 3);
    EXPECT_EQ(Count("Asset"), 2);
}

// Each pack is refused (or imported) with its message, and a refused one leaves nothing.
TEST_F(ImportTest, MessagesOfPacksThatBreakTheFormat)
{
    const std::string asset = "{\"id\":\"MSG-0000-AB12\"";
    struct Case {
        std::string description;
        bool imported;
        std::string message;
    };
    const std::vector<Case> cases = {
        {PackJson("M", "1", "", ",\"entries\":{\"0.xml\":\"<CONTENTPACK NAME='M' DATE='d' VERSION='1'/>\"}"), false,
         "Invalid root element tag name CONTENTPACK in content pack file"},
        {PackJson("M", "1", "", ",\"entries\":{\"0.xml\":\"<GALLERY/>\"}"), false,
         "Missing required element (CONTENTPACK) in content pack file"},
        {PackJson("M", "1", "", ",\"entries\":{\"0.xml\":\"<GALLERY><CONTENTPACK NAME='M' VERSION='1'/></GALLERY>\"}"),
         false, "Missing required attribute (CONTENTPACK:DATE) in content pack file"},
        {PackJson("M", "1", "", ",\"omit\":[\"0.xml\"]"), false, "Failed to open entry 0.xml in file"},
        {PackJson("M", "1", "", ",\"entries\":{\"assets.xml\":\"<ASSETS><GROUPS/></ASSETS>\"}"), false,
         "Missing required element (DATA) in content pack file"},
        {PackJson("M", "1", "", ",\"entries\":{\"assets.xml\":\"<ASSETS><DATA/><FOO/></ASSETS>\"}"), true,
         "Unknown element tag (ASSETS:FOO) in content pack file"},
        {PackJson("M", "1", asset + ",\"extra\":\"<BAR/>\"}"), true, "Unknown element tag (ASSET:BAR) in content pack file"},
        {PackJson("M", "1", asset + ",\"access\":\"readonly\"}"), false,
         "Invalid attribute value (ACCESS_CONTROL=readonly) in content pack file"},
        {PackJson("M", "1", asset + ",\"tags\":[{\"value\":\"\"}]}"), false,
         "Missing element text for element (TAG) in content pack file"},
        {PackJson("M", "1", "", ",\"entries\":{\"assets.xml\":\"<ASSETS><DATA><ASSET ID='MSG-0000-AB12'/></DATA></ASSETS>\"}"),
         false, "Missing required attribute(s) in element (ASSET) in content pack file"},
        {PackJson("M", "1", asset + ",\"thumbnail_file\":\"none.png\"}", ",\"omit\":[\"none.png\"]"), false,
         "Failure to open entry (none.png) in content pack file"},
        {PackJson("M", "1", asset + ",\"data_file\":\"none.ink\"}", ",\"omit\":[\"none.ink\"]"), false,
         "Failure to open entry (none.ink) in content pack file"},
        {PackJson("M", "1", asset + "}", ",\"groups\":[{\"name\":\"G\",\"assets\":[\"OTHER-0000-0000\"]}]"), false,
         "Group referenced Asset (G:OTHER-0000-0000) not found in content pack file"},
        {PackJson("M", "1", asset + "}", ",\"groups\":[{\"assets\":[]}]"), false,
         "Missing required attribute (GROUP:NAME) in content pack file"},
        {PackJson("M", "1", "", ",\"facts\":[{\"entity\":\"E\",\"attr\":\"A\",\"value\":\"V\",\"age\":{\"MIN\":\"x\",\"MAX\":\"3\"}}]"),
         false, "Invalid age attribute values (x:3) in content pack file"},
        {PackJson("M", "1", "", ",\"facts\":[{\"entity\":\"E\",\"attr\":\"A\",\"value\":\"V\",\"age\":{\"MIN\":\"1\"}}]"),
         false, "Missing required attribute(s) in element (AGE) in content pack file"},
        {PackJson("M", "1", "", ",\"facts\":[{\"attr\":\"A\",\"value\":\"V\",\"min\":1}]"), false,
         "Missing required attribute(s) in element (FACT) in content pack file"},
        {PackJson("M", "1", "", ",\"facts\":[{\"entity\":\"E\",\"attr\":\"A\",\"value\":\"V\",\"min\":7,\"max\":5}]"),
         false, "Failed to import entry (Fact) with ID (E:A:V) in content pack file"},
        {PackJson("M", "1", "", ",\"entries\":{\"strings.xml\":\"<STRINGS/>\"}"), false,
         "Error extracting locale ID from file name [strings.xml]"},
        {PackJson("M", "1", "", ",\"entries\":{\"facts.xml\":\"<FACT/>\"}"), false,
         "Invalid root element tag name FACT in content pack file"},
        {PackJson("M", "1", "", ",\"entries\":{\"facts.xml\":\"<FACTS>\"}"), false,
         "Failed to load Pack XML document from"},
    };
    std::vector<std::string> descriptions;
    for (const Case& c : cases) descriptions.push_back(c.description);
    const std::vector<std::string> packs = Packs(descriptions);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Import(packs[i]), c.imported) << c.description;
        EXPECT_NE(Logged().find(c.message), std::string::npos) << c.description << "\n" << Logged();
        if (!c.imported) {
            EXPECT_EQ(State().files.size(), 0u) << c.description;
            EXPECT_EQ(Count("ContentPack"), 0) << c.description;
        }
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(assets);
    }
}

TEST_F(ImportTest, FlagsTagsAndAMissingAge)
{
    const std::string pack = Pack(PackJson(
        "F", "1",
        "{\"id\":\"FLAG-0000-0001\",\"access\":\"WRITABLE\",\"owner\":\"ME\",\"tags\":[{\"value\":\"cat\",\"user_defined\":\"true\","
        "\"default\":\"TrUe\"}]}",
        ",\"facts\":[{\"entity\":\"E\",\"attr\":\"A\",\"value\":\"V\",\"negate\":\"true\"}],"
        "\"strings\":{\"en\":[[\"E\",\"e\"]]}"));
    ASSERT_TRUE(Import(pack));
    EXPECT_EQ(Sql("SELECT UserDefined || DefaultAsset FROM AssetTag"), "11");
    EXPECT_EQ(Sql("SELECT AccessControl || Owner FROM Asset"), "2ME");
    EXPECT_EQ(Sql("SELECT AgeMin || '-' || AgeMax || '-' || Negate FROM Fact"), "0-0-1");
    EXPECT_NE(Logged().find("Missing required element (AGE) in content pack file"), std::string::npos);
    // A two-letter locale takes the five characters after the bracket.
    EXPECT_EQ(Sql("SELECT LocaleID FROM Language"), "en].x");
    EXPECT_EQ(Count("Subject"), 5);
    EXPECT_EQ(Count("SubjectLanguage"), 1);
}

TEST_F(ImportTest, ProgressIsReportedAbout25TimesPerPhase)
{
    const std::vector<std::pair<int, int>> cases = {{30, 30}, {60, 30}, {10, 10}};
    std::vector<std::string> descriptions;
    for (const auto& [count, reports] : cases) descriptions.push_back(PackJson("PR", "1", Assets("PR", count), kFacts));
    const std::vector<std::string> packs = Packs(descriptions);
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [count, reports] = cases[i];
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(assets);
        ASSERT_TRUE(Import(packs[i]));
        int inLoop = 0;
        double last = 0;
        for (size_t r = 0; r < g_reports.size(); ++r) {
            const KIC_IMPORT_PROGRESS& p = g_reports[r];
            if (p.Phase != KIC_IMPORT_PHASE_ASSETS) continue;
            EXPECT_GE(p.Percent, last);
            last = p.Percent;
            if (p.Percent > 50 && p.Percent < 100.0001) ++inLoop;
            EXPECT_EQ(g_reportPackNames[r], u"PR");
        }
        // The reports of the loop, then the final 100 %.
        EXPECT_EQ(inLoop, reports + 1) << count;
        EXPECT_DOUBLE_EQ(last, 100);
    }
}

TEST_F(ImportTest, AssetIdsThatWouldLeaveTheAssetsFolderAreRefused)
{
    std::filesystem::create_directories(folder + "/x");
    const std::vector<std::string> ids = {"a/../../../x1", "abcd..ef", "abc..def/..", "abc\\\\defgh", "abcd&#9;efgh", "short"};
    std::vector<std::string> descriptions;
    for (const std::string& id : ids)
        descriptions.push_back(PackJson(
            "H", "1", "",
            ",\"entries\":{\"d.ink\":\"x\",\"assets.xml\":\"<ASSETS><DATA><ASSET ID='" + id +
                "' NAME='N'><TYPE PRIMARY='OBJECT' SECONDARY='IMAGE' TERTIARY='PICTURE'/><DATA_FILE>d.ink</DATA_FILE>"
                "</ASSET></DATA></ASSETS>\"}"));
    const std::vector<std::string> packs = Packs(descriptions);
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        const std::string& pack = packs[i];
        std::filesystem::remove_all(content);
        std::filesystem::create_directories(assets);
        EXPECT_FALSE(Import(pack)) << id;
        EXPECT_NE(Logged().find("Invalid attribute value (ID="), std::string::npos) << id << Logged();
        EXPECT_EQ(State().files.size(), 0u) << id;
    }
    // Nothing was written beside the content folder.
    size_t outside = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string().rfind(content, 0) != 0 &&
            entry.path().extension() != ".zip" && entry.path().extension() != ".json")
            ++outside;
    EXPECT_EQ(outside, 0u);
}

TEST_F(ImportTest, AssetOfAnUnknownTypeFailsBeforeAnyFileIsWritten)
{
    const std::string pack =
        Pack(PackJson("U", "1", Assets("GOOD", 1) + ",{\"id\":\"BAD-0000-0001\",\"type\":[\"OBJECT\",\"IMAGE\",\"NOPE\"]}"));
    EXPECT_FALSE(Import(pack));
    EXPECT_NE(Logged().find("Failed to import entry (Asset) with ID (BAD-0000-0001) in content pack file"),
              std::string::npos)
        << Logged();
    EXPECT_EQ(Logged().find("AssetPackMap"), std::string::npos);
    EXPECT_EQ(State().files.size(), 0u);
}

TEST_F(ImportTest, AgesOutsideSchoolYearsAreRefused)
{
    const std::vector<std::string> ages = {"\"MIN\":\"-1\",\"MAX\":\"4\"", "\"MIN\":\"0\",\"MAX\":\"2000000000\"",
                                           "\"MIN\":\"0\",\"MAX\":\"99999999999\""};
    std::vector<std::string> descriptions;
    for (const std::string& age : ages)
        descriptions.push_back(
            PackJson("A", "1", "", ",\"facts\":[{\"entity\":\"E\",\"attr\":\"A\",\"value\":\"V\",\"age\":{" + age + "}}]"));
    const std::vector<std::string> packs = Packs(descriptions);
    for (size_t i = 0; i < ages.size(); ++i) {
        const std::string& age = ages[i];
        const std::string& pack = packs[i];
        EXPECT_FALSE(Import(pack)) << age;
        EXPECT_NE(Logged().find("Invalid age attribute values"), std::string::npos) << age;
    }
}

// An upgrade that fails part-way (here at its 101st asset) leaves the installed version whole.
TEST_F(ImportTest, FailedUpgradeLeavesTheInstalledVersion)
{
    ASSERT_TRUE(Import(Pack(PackJson("U", "1", Assets("OLD", 20) + "," + Assets("KEEP", 5), kFacts + kEnglish))));
    const RepositoryState installed = State();
    // The new version shares five assets (same paths) and breaks at its 101st asset.
    const std::string broken =
        Assets("KEEP", 5) + "," + Assets("NEW", 95) + ",{\"id\":\"BROKEN-0000\",\"access\":\"NOPE\"}";
    EXPECT_FALSE(Import(Pack(PackJson("U", "2", broken, kFacts))));
    EXPECT_EQ(State(), installed);
    EXPECT_FALSE(std::filesystem::exists(content + "/import.journal"));
}

} // namespace

namespace {

KICDatabase* g_database = nullptr;

// At the last report of the import, a foreign key broken inside the import's transaction and
// checked only at its commit: the commit fails.
bool BreakTheCommit(KIC_IMPORT_PROGRESS* progress)
{
    if (progress->Phase == KIC_IMPORT_PHASE_TRANSLATIONS && progress->Percent == 100 && g_database != nullptr) {
        g_database->Execute(u"PRAGMA defer_foreign_keys=ON");
        g_database->Execute(u"INSERT INTO AssetPackMap (IDAsset, IDPack) VALUES (999999, 999999)");
    }
    return true;
}

TEST_F(ImportTest, FailedCommitPutsTheInstalledFilesBack)
{
    const std::vector<std::string> packs = Packs({PackJson("C", "1", Assets("OLD", 3), kFacts + kEnglish),
                                                  PackJson("C", "2", Assets("NEW", 3), kFacts + kEnglish)});
    ASSERT_TRUE(Import(packs[0]));
    const RepositoryState installed = State();
    KICDatabase db(DatabasePath().c_str());
    KICPackImportExport importer(kpl::FromUtf8(assets).c_str());
    g_database = &db;
    EXPECT_FALSE(importer.Import(kpl::FromUtf8(packs[1]).c_str(), &db, BreakTheCommit));
    g_database = nullptr;
    EXPECT_EQ(State(), installed);
}

} // namespace

namespace {

// The benchmark's generated packs, small: the first imports, the second upgrades it.
TEST_F(ImportTest, GeneratedPacksImportAndUpgrade)
{
    for (const char* version : {"1", "2"}) {
        const std::string pack = folder + "/generated" + version + ".zip";
        ASSERT_EQ(RunCommandStatus(std::string("python3 " + std::string(KAVRA_MAKE_PACK) + " --generate 40 2000 300 --version ") + version +
                                   " '" + pack + "'"),
                  0);
        EXPECT_TRUE(Import(pack)) << Logged();
    }
    EXPECT_EQ(State().counts, (std::vector<int>{1, 40, 40, 40, 5, 4, 40, 300, 300, 300, 2000, 4000, 2, 4000}));
}

} // namespace
