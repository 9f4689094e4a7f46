// The importer's fixture: a content folder with its assets folder and database, packs written by
// make_pack.py from JSON descriptions, the progress reports of the last import, and snapshots
// of the repository (row counts and every file of the assets folder).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "KICDatabase.h"
#include "KICPackImportExport.h"
#include "PackStoreTest.h"

inline std::vector<KIC_IMPORT_PROGRESS> g_reports;
// The pack name of each report: the record's text is lent for the call only.
inline std::vector<std::u16string> g_reportPackNames;
// The failures reported (KIC_IMPORT_PHASE_FAILED), in order.
inline std::vector<std::u16string> g_reportFailures;

inline bool RecordProgress(KIC_IMPORT_PROGRESS* progress)
{
    g_reports.push_back(*progress);
    g_reports.back().PackName = nullptr;
    g_reports.back().Failure = nullptr;
    g_reportPackNames.push_back(progress->PackName != nullptr ? progress->PackName : u"");
    if (progress->Phase == KIC_IMPORT_PHASE_FAILED)
        g_reportFailures.push_back(progress->Failure != nullptr ? progress->Failure : u"");
    return true;
}

struct RepositoryState {
    std::vector<int> counts;
    std::map<std::string, std::string> files; // relative path -> bytes
    bool operator==(const RepositoryState&) const = default;
};

class ImportTest : public PackStoreTest {
protected:
    void SetUp() override
    {
        PackStoreTest::SetUp();
        content = folder + "/content";
        assets = content + "/assets";
        std::filesystem::create_directories(assets);
        database = content + "/contentrepository.db";
        g_reports.clear();
        g_reportPackNames.clear();
        g_reportFailures.clear();
    }

    // Writes the packs of `descriptions` (JSON), each to a file of its own (one run of
    // make_pack.py for all); their paths.
    std::vector<std::string> Packs(const std::vector<std::string>& descriptions)
    {
        std::vector<std::string> paths;
        std::string list = "[";
        for (const std::string& description : descriptions) {
            paths.push_back(folder + "/pack" + std::to_string(++m_packs) + ".zip");
            list += std::string(list.size() > 1 ? "," : "") + "[" + description + ",\"" + paths.back() + "\"]";
        }
        const std::string file = folder + "/packs" + std::to_string(m_packs) + ".json";
        std::ofstream(file) << list << "]";
        EXPECT_EQ(RunCommandStatus("python3 " + std::string(KAVRA_MAKE_PACK) + " --many '" + file + "'"), 0) << list;
        return paths;
    }
    std::string Pack(const std::string& description) { return Packs({description})[0]; }
    bool Import(const std::string& pack, KICPackImportExport* importer = nullptr)
    {
        ContentTestCore::Get().log->entries.clear();
        g_reports.clear();
        g_reportPackNames.clear();
        g_reportFailures.clear();
        KICDatabase db(DatabasePath().c_str());
        KICPackImportExport own(kpl::FromUtf8(assets).c_str());
        return (importer != nullptr ? importer : &own)->Import(kpl::FromUtf8(pack).c_str(), &db, RecordProgress);
    }
    bool Recover()
    {
        KICDatabase db(DatabasePath().c_str());
        return KICPackImportExport::RecoverInterruptedImport(kpl::FromUtf8(assets).c_str(), &db);
    }
    RepositoryState State()
    {
        RepositoryState state;
        if (std::filesystem::exists(database)) {
            std::string sql = "SELECT 0";
            for (const char* table : {"ContentPack", "Asset", "AssetTag", "AssetPackMap", "AssetGroup", "GroupPackMap",
                                      "GroupAssetMap", "Fact", "FactPackMap", "Entity", "Text", "Translation",
                                      "Language", "TranslationPackMap"})
                sql += std::string(", (SELECT COUNT(*) FROM ") + table + ")";
            std::stringstream row(Sql(sql));
            std::string number;
            std::getline(row, number, '|');
            while (std::getline(row, number, '|')) state.counts.push_back(std::atoi(number.c_str()));
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            state.files[std::filesystem::relative(entry.path(), assets).string()] = bytes.str();
        }
        return state;
    }
    // The bytes of one entry of a pack.
    static std::string Entry(const std::string& pack, const std::string& name)
    {
        return RunCommand("unzip -p '" + pack + "' '" + name + "'");
    }
    // `count` assets with ids of `prefix`, each with a tag, as JSON.
    static std::string Assets(const std::string& prefix, int count, const std::string& extra = "")
    {
        std::string out;
        for (int i = 0; i < count; ++i) {
            char id[64];
            snprintf(id, sizeof id, "%s-%06d-%02X%02X", prefix.c_str(), i, i % 256, (i * 7) % 256);
            out += std::string(out.empty() ? "" : ",") + "{\"id\":\"" + id + "\",\"tags\":[\"T" + std::to_string(i % 3) +
                   "\"]" + extra + "}";
        }
        return out;
    }

    std::string content;
    std::string assets;

private:
    int m_packs = 0;
};
