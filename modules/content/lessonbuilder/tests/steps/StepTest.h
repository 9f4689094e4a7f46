// What the step tests share: a core on the headless display with the window, graphics, object
// model and editor modules, the wizard's module and package, a pane window standing in for the
// wizard's, a wizard manager that answers from tables (subjects, ranges, templates,
// topics), and the pixels and clicks of the pane.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HeadlessTestCore.h"
#include "KICLessonCommon.h"
#include "PumpMessages.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityData.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kic/KICTemplateInfo.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSIO.h"
#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/text.h"
#include "kpl/window.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

inline HeadlessTestCore& StepCore()
{
    static HeadlessTestCore core;
    return core;
}

class StepEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        StepCore().Start("lessonsteps", 53000,
                         {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so",
                          "packstore.so", "lessonbuilder.so", "canvasedit.so"},
                         2,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager, IID_KOMObjectFactory, IID_KOMObjectViewFactory, IID_KMSMultimediaFactory});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        StepCore().Stop();
    }
};

inline const bool kStepEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new StepEnvironment);
    return true;
}();

inline std::string U8(const KDKString& text) { return kpl::ToUtf8(text.GetBuffer() != nullptr ? text.GetBuffer() : u""); }

// A one-colour picture.
inline KDKPtr<KGSImage> SolidImage(uint32_t colour, uint32_t size = 64)
{
    std::vector<uint32_t> pixels(size * size, colour);
    KDKPtr<KGSBitmapImage> image;
    KDKGraphicsFactory->CreateBitmapImage(size, size, pixels.data(), &image);
    return KDKPtr<KGSImage>(image.Get());
}

// A template read from a package holding `xml` as its template.xml (and `entries` besides).
inline KDKPtr<KICTemplateInfo> MakeTemplate(const std::string& path, const std::string& xml,
                                            const std::map<std::string, std::string>& entries = {})
{
    KDKPtr<KOSZipFileIO> zip;
    KDKIOFactory->CreateZipFileIO(&zip);
    zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE);
    std::map<std::string, std::string> all = entries;
    all["template.xml"] = xml;
    for (const auto& [name, content] : all) {
        uint32_t done = 0;
        zip->OpenEntry(kpl::FromUtf8(name).c_str());
        zip->Write(content.data(), 1, static_cast<uint32_t>(content.size()), &done);
        zip->CloseEntry();
    }
    zip->Close();
    KDKPtr<KOSZipFileIO> reader;
    KDKIOFactory->CreateZipFileIO(&reader);
    reader->Open(kpl::FromUtf8(path).c_str(), KOS_IO_READ);
    KDKPtr<KICTemplateInfo> info;
    info.Attach(new KICTemplateInfo());
    info->Load(reader.Get(), nullptr, nullptr);
    reader->Close();
    info->SetPath(kpl::FromUtf8(path).c_str());
    return info;
}

// The wizard manager as the steps see it, answering from its tables.
class TableManager final : public KICRefCounted<KICActivityWizardManagerCallback> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KOSInterface);
    }
    void EnableNext() override { next = 1; }
    void DisableNext() override { next = 0; }
    KWSModalDialogWindow* GetWizardWindow() override
    {
        ++wizardAsked;
        return wizard;
    }
    KWSWindow* GetWizardPane() override { return pane; }
    bool AvailableSubjects(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override
    {
        for (const auto& s : subjects) {
            KIC_DEFINE_ACTIVITY_DATA entry;
            entry.Caption = kpl::FromUtf8(s.caption).c_str();
            entry.Key = kpl::FromUtf8(s.key).c_str();
            entry.ShownImage = SolidImage(s.colour);
            entry.Available = 1;
            out.Add(entry);
        }
        return !subjects.empty();
    }
    bool AvailableAgeRanges(KDKString subject, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override
    {
        if (subject.IsEmpty()) return false;
        out.Clear();
        std::string ranges;
        for (const auto& s : subjects)
            if (s.key == U8(subject)) ranges = s.ranges;
        Ranges(ranges, out);
        return true;
    }
    bool GetAgeRanges(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override
    {
        out.Clear();
        Ranges("", out);
        return true;
    }
    bool AvailableTemplates(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override
    {
        for (const auto& t : templates) {
            KIC_DEFINE_ACTIVITY_DATA entry;
            entry.Caption = t->GetName();
            entry.PreviewImage = SolidImage(0xFF00A000);
            entry.DisabledImage = SolidImage(0xFFA0A0A0);
            entry.ShownImage = entry.DisabledImage;
            entry.Template = t.Get();
            out.Add(entry);
        }
        return !templates.empty();
    }
    uint32_t AvailableTopics(uint32_t minimumAge, uint32_t maximumAge, uint32_t count, KIC_TOPIC_DATA& topic) override
    {
        topicAges.emplace_back(minimumAge, maximumAge);
        if (topicsAnswer != 0) return topicsAnswer;
        topic.OfferedAttributes.Clear();
        for (const auto& t : topics) topic.OfferedAttributes.Add(t);
        return 0;
    }
    bool AvailableCategories(KIC_TOPIC_DATA& topic) override
    {
        if (!topic.ChosenAttribute.IsValid()) return false;
        const auto found = values.find(topic.ChosenAttribute->GetId());
        if (found == values.end()) return false;
        for (uint32_t k = 0; k < topic.Categories.GetCount(); ++k) {
            KIC_CATEGORY_DATA category = topic.Categories.GetAt(k);
            for (const auto& v : found->second) category.OfferedValues.Add(v);
            topic.Categories.SetAt(k, category);
        }
        topic.RelatedValues = conflicts;
        return true;
    }
    bool LoadActivityData() override { return false; }
    bool GetActivityData(KICActivityData** out) override
    {
        *out = activity.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    void RedrawWizard() override {}
    KDKString* GetLocale() override { return std::addressof(locale); }
    int32_t GetSupportedMode() override { return KIC_ACTIVITY_MODE_IMAGE; }
    KDKString* GetTitle() override { return std::addressof(title); }
    void SetTitle(const char16_t* text) override { title = text; }
    bool FillChoicePool(int32_t, KOSCollection**) override { return false; }
    bool ApplySavedChoices(int32_t, KICActivityDataDTO*, KOSList**) override { return false; }
    bool ReplaceActivityItems(int32_t, KICActivityBucketDAO*, uint32_t, KOSList*, KOSList**) override { return false; }
    bool GetBuckets(KOSList**) override { return false; }
    bool GetBucketItems(KICActivityBucketDAO*, int32_t, KOSCollection**, int32_t) override { return false; }
    bool SetInclusionSetting(int32_t, KOSList*, int32_t, KOSList**, KOSList**) override { return false; }

    struct Subject {
        std::string key, caption;
        uint32_t colour;
        // "0101": which of the four ranges the subject has content for.
        std::string ranges;
    };
    std::vector<Subject> subjects;
    std::vector<KDKPtr<KICTemplateInfo>> templates;
    std::vector<KDKPtr<KICItem>> topics;
    std::map<int32_t, std::vector<KDKPtr<KICItem>>> values;
    KICRelatedValuesMap conflicts;
    uint32_t topicsAnswer = 0;
    std::vector<std::pair<uint32_t, uint32_t>> topicAges;
    KDKPtr<KICActivityData> activity;
    KWSWindow* pane = nullptr;
    KWSModalDialogWindow* wizard = nullptr;
    int next = -1;
    int wizardAsked = 0;
    KDKString locale = u"en_us";
    KDKString title = u"Wizard";

private:
    static void Ranges(const std::string& available, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out)
    {
        const uint32_t first[] = {5, 8, 11, 14}, last[] = {7, 10, 13, 17};
        for (uint32_t r = 0; r < 4; ++r) {
            KIC_DEFINE_ACTIVITY_DATA entry;
            entry.Caption = kpl::FromUtf8(std::to_string(first[r]) + "-" + std::to_string(last[r])).c_str();
            entry.Ages.Create();
            for (uint32_t age = first[r]; age <= last[r]; ++age) entry.Ages.Add(age);
            const bool on = r < available.size() && available[r] == '1';
            entry.ShownImage = SolidImage(on ? 0xFF0000C0 : 0xFFC0C0C0);
            entry.Available = on ? 1 : 0;
            out.Add(entry);
        }
    }
};

class StepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(StepCore().root, nullptr);
        ASSERT_TRUE(KDKConnectCore(StepCore().root, u"lessonbuilder.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        folder = ::testing::TempDir();
        manager.Attach(new TableManager());
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"PANE", 0, 0, 700, 420, KWS_STYLE_VISIBLE, 0, nullptr, &pane));
        manager->pane = pane.Get();
        manager->activity.Attach(new KICActivityData());
    }
    void TearDown() override
    {
        manager.Release();
        if (pane.IsValid()) pane->Close();
        pane.Release();
        PumpWindowMessages(30);
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
    }
    // The pane's pixel at (x, y) in its client coordinates, after painting.
    uint32_t Pixel(int x, int y)
    {
        pane->Redraw(1, nullptr);
        PumpWindowMessages(30);
        kpl::WindowImage image{};
        const kpl::HWND hwnd = kpl::GetAncestor(PaneHandle(), kpl::GA_ROOT);
        if (!kpl::GetWindowImage(hwnd, &image) || x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
        return image.pixels[static_cast<size_t>(y) * (image.stride / 4) + static_cast<size_t>(x)];
    }
    // Whether `colour` is anywhere in the rectangle of the pane's image.
    bool HasColour(uint32_t colour, int left, int top, int right, int bottom)
    {
        pane->Redraw(1, nullptr);
        PumpWindowMessages(30);
        kpl::WindowImage image{};
        if (!kpl::GetWindowImage(kpl::GetAncestor(PaneHandle(), kpl::GA_ROOT), &image)) return false;
        for (int y = std::max(0, top); y < std::min(bottom, image.height); ++y)
            for (int x = std::max(0, left); x < std::min(right, image.width); ++x)
                if (image.pixels[static_cast<size_t>(y) * (image.stride / 4) + static_cast<size_t>(x)] == colour)
                    return true;
        return false;
    }
    kpl::HWND PaneHandle()
    {
        float x = 0, y = 0;
        pane->GetPosition(&x, &y);
        return kpl::WindowFromPoint(kpl::POINT{static_cast<int>(x) + 1, static_cast<int>(y) + 1});
    }
    // A press and release at (x, y) of `window` (a child of the pane at pane position wx, wy).
    void Click(float wx, float wy, float x, float y, bool control = false)
    {
        float px = 0, py = 0;
        pane->GetPosition(&px, &py);
        const kpl::HWND hwnd = kpl::WindowFromPoint(
            kpl::POINT{static_cast<int>(px + wx + x), static_cast<int>(py + wy + y)});
        if (control) Key(kpl::VK_CONTROL, false);
        const kpl::LPARAM at = kpl::MAKELPARAM(static_cast<kpl::WORD>(x), static_cast<kpl::WORD>(y));
        kpl::PostMessage(hwnd, kpl::WM_LBUTTONDOWN, kpl::MK_LBUTTON | (control ? kpl::MK_CONTROL : 0), at);
        PumpWindowMessages(20);
        kpl::PostMessage(hwnd, kpl::WM_LBUTTONUP, control ? kpl::MK_CONTROL : 0, at);
        PumpWindowMessages(20);
        if (control) Key(kpl::VK_CONTROL, true);
    }
    static void Key(kpl::WORD key, bool up)
    {
        kpl::INPUT input{};
        input.type = kpl::INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = up ? kpl::KEYEVENTF_KEYUP : 0;
        kpl::SendInput(1, &input, sizeof(kpl::INPUT));
        PumpWindowMessages(20);
    }

    KDKPtr<TableManager> manager;
    KDKPtr<KWSWindow> pane;
    std::string folder;
};
