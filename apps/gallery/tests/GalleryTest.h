// The gallery tests' core: the content tests' core of this process (its folders in a temporary
// folder) with the staged graphics and document model modules initialised once on its root, and
// a fresh data folder for each test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "ContentTestCore.h"
#include "kdk/KDKCore.h"
#include "kos/KOSModule.h"
#include "kpl/text.h"

inline std::vector<KOSModule*> g_galleryModules;

// Run at exit once per loaded module, the last loaded first.
inline void UnloadLastGalleryModule()
{
    if (g_galleryModules.empty()) return;
    KOSModule* module = g_galleryModules.back();
    g_galleryModules.pop_back();
    module->Uninitialize();
    module->Release();
}

inline KOSModule* LoadGalleryModule(const char* name)
{
    void* library = dlopen((std::string(KAVRA_STAGE_DIR) + "/system/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto load = reinterpret_cast<bool (*)(KOSRoot*, KOSModule**)>(dlsym(library, "KOSLoadModule"));
    KOSModule* module = nullptr;
    if (load == nullptr || !load(ContentTestCore::Get().root, &module)) return nullptr;
    const bool ok = module->Initialize();
    // The module connected the SDK of this program to its root: connect it to the test's root again.
    KDKConnectCore(ContentTestCore::Get().root, nullptr);
    g_galleryModules.push_back(module);
    atexit(UnloadLastGalleryModule);
    return ok ? module : nullptr;
}

// The graphics and document model modules, once per run; the core's folder (the gallery's install
// with every item the tests made) goes when the run ends.
inline bool GalleryServices()
{
    static const bool loaded = [] {
        atexit([] { std::filesystem::remove_all(ContentTestCore::Get().folder); });
        return LoadGalleryModule("paintkit.so") != nullptr && LoadGalleryModule("docmodel.so") != nullptr;
    }();
    return loaded;
}

inline std::u16string U16(const std::string& text) { return kpl::FromUtf8(text); }
inline std::string U8(const std::u16string& text) { return kpl::ToUtf8(text); }

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A description file's text (UTF-16 with a byte order mark, or UTF-8) as UTF-8.
inline std::string ReadText(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    if (bytes.size() < 2 || bytes[0] != '\xff' || bytes[1] != '\xfe') return bytes;
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    return kpl::ToUtf8(text);
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ContentTestCore::Get();
        ASSERT_TRUE(GalleryServices());
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = ContentTestCore::Get().folder + "/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A path in the test's own folder.
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

// ---- A manager over the test core's install folder ----------------------------------------------

#include <functional>

#include "KSAGalleryItemPropertyDlg.h"
#include "kgs/KGSGraphics.h"
#include "KSAGalleryManager.h"
#include "KSAMarkupFiles.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"

// The markup program's markups folder (made when missing).
inline std::string UserMarkupsFolder()
{
    KDKPtr<KOSFileSystem> fs;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&fs) || !fs.IsValid()) return {};
    return kpl::ToUtf8(KSAEnterMarkupsFolder(fs.Get()));
}

// The root folders in English, and "Pack"; every other text is its own name.
inline std::u16string GalleryTestString(const char16_t* name)
{
    return std::u16string(name) == u"STR_PACK" ? u"Pack" : KSABuiltInGalleryString(name);
}

// Records what the manager asks of the windows.
class RecordingViews final : public KSAGalleryViews {
public:
    uint32_t Panes() override { return panes; }
    void SetPanesEnabled(uint32_t which, bool enabled) override
    {
        enabledPanes = enabled ? (enabledPanes | which) : (enabledPanes & ~which);
    }
    void ClearSearchText() override { ++searchCleared; }
    void ShowFolder(std::u16string_view path, const std::vector<KDKPtr<KSAGalleryItem>>& items) override
    {
        shownFolder = std::u16string(path);
        shown = items;
    }
    void ShowSearchResults(const std::vector<KDKPtr<KSAGalleryItem>>& items) override { results = items; }
    void AddTreeFolder(std::u16string_view path, bool) override { tree.insert(std::u16string(path)); }
    void RemoveTreeFolder(std::u16string_view path) override { tree.erase(std::u16string(path)); }
    void SelectTreeFolder(std::u16string_view path) override { treeSelection = std::u16string(path); }
    void UpdateCommandStates() override {}
    void ShowMessage(std::u16string_view text, std::u16string_view, bool) override
    {
        messages.emplace_back(text);
    }
    std::vector<KDKPtr<KSAGalleryItem>> Selection(int32_t* focusOut) override
    {
        *focusOut = selection.empty() ? -1 : focus;
        return selection;
    }

    void EnterBusy(std::u16string_view text) override { busy.emplace_back(text); }
    void LeaveBusy() override { ++busyLeft; }
    void SetCloseEnabled(bool enabled) override { closeStates.push_back(enabled); }
    void SetStatusText(std::u16string_view text) override { statusTexts.emplace_back(text); }
    void WakeMainThread() override { ++wakes; }
    uint32_t ShowState() override { return showState; }
    void SetShowState(uint32_t state) override { showState = state; }
    uint32_t Ask(std::u16string_view text, std::u16string_view) override
    {
        questions.emplace_back(text);
        return answer;
    }
    void CloseModalWindows() override { ++modalWindowsClosed; }
    // The property dialog: `dialog` plays the teacher (null: cancel).
    uint32_t EditProperties(KSA_ITEM_PROPERTIES& properties) override
    {
        ++dialogs;
        return dialog ? dialog(properties) : 2;
    }
    std::u16string ChooseInsertFile() override { return insertFile; }
    void ShowNewItems(const std::vector<KDKPtr<KSAGalleryItem>>& items) override { newItems = items; }
    void SelectAllItems() override { ++selectAll; }
    bool ChoosePrinter(uint32_t pages, KGSPrinterGraphics** out) override
    {
        printPages = pages;
        *out = printer;
        if (printer != nullptr) printer->AddRef();
        return printer != nullptr;
    }
    std::u16string ChooseNotebookFile() override { return notebookFile; }

    uint32_t panes = SEARCH | NAVIGATION | CONTENT;
    std::vector<std::u16string> busy, statusTexts;
    int busyLeft = 0;
    std::vector<bool> closeStates;
    std::atomic<int> wakes{0};
    uint32_t showState = 0;
    uint32_t enabledPanes = SEARCH | NAVIGATION | CONTENT;
    int searchCleared = 0;
    std::u16string shownFolder, treeSelection;
    std::vector<KDKPtr<KSAGalleryItem>> shown, results, selection;
    int32_t focus = 0;
    KSAStringSet tree;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> questions;
    uint32_t answer = 0;
    std::function<uint32_t(KSA_ITEM_PROPERTIES&)> dialog;
    int dialogs = 0, selectAll = 0, modalWindowsClosed = 0;
    std::u16string insertFile, notebookFile;
    KGSPrinterGraphics* printer = nullptr; // borrowed
    uint32_t printPages = 0;
    std::vector<KDKPtr<KSAGalleryItem>> newItems;
};

// A test with the install's gallery, markups and index folders emptied first.
class ManagerTest : public GalleryTest {
protected:
    void SetUp() override
    {
        GalleryTest::SetUp();
        install = ContentTestCore::Get().folder;
        for (const char* sub : {"/gallery-data", "/system/app_gallery"}) std::filesystem::remove_all(install + sub);
        std::filesystem::remove_all(UserMarkupsFolder());
        std::filesystem::create_directories(install + "/system");
    }
    void TearDown() override
    {
        manager.reset();
        GalleryTest::TearDown();
    }
    KSAGalleryManager& Make(KSA_GALLERY_MODES modes = {}, bool withViews = true)
    {
        manager = std::make_unique<KSAGalleryManager>(GalleryTestString, withViews ? &views : nullptr, modes);
        EXPECT_TRUE(manager->CreateRootFolders());
        // The machine's clip art only where a test points the manager to it.
        manager->SetClipArtFolder({});
        return *manager;
    }
    std::string Data(const std::string& name) const { return install + "/gallery-data/" + name; }

    std::string install;
    RecordingViews views;
    std::unique_ptr<KSAGalleryManager> manager;
};

#include "GalleryPicture.h"
