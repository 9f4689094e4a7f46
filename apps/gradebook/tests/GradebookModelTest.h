// The dialogs' and panels' setting: a gradebook of the test's own opened as the program's vote
// model, message boxes recorded and answered by the test, help topics recorded, and the modal
// dialogs driven by EditorDialogDriver over a visible parent window.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EditorDialogDriver.h"
#include "GradebookTest.h"
#include "KSAGradebookDialog.h"
#include "KSAGradebookRoutines.h"
#include "KSAGradebookWindow.h"
#include "KSAInformationPanel.h"
#include "KVMManagerImpl.h"
#include "KVMModel.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"

// The help service, recording the topics it is asked to show.
class GradebookHelpRecorder final : public KDKHelpService {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KDKHelpService && *id != IID_KOSInterface) return false;
        *out = static_cast<KDKHelpService*>(this);
        return true;
    }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.push_back(topic);
        return true;
    }
    std::vector<std::u16string> topics;
};

// Records the commands posted to a window.
class CommandRecorder final : public KDKWindow<KWSWindow> {
public:
    void Listen(KWSWindow* window)
    {
        m_target = window;
        if (window != nullptr && m_listener.IsValid()) window->AddListener(m_listener.Get());
    }
    void Stop()
    {
        if (m_target != nullptr && m_listener.IsValid()) m_target->RemoveListener(m_listener.Get());
        m_target = nullptr;
    }
    void OnCommand(KWSWindow*, uint16_t command) override { commands.push_back(command); }
    std::vector<uint16_t> commands;

private:
    KWSWindow* m_target = nullptr;
};

// Where a dialog's element lies down the screen: the top and bottom of its window, or of its
// client area.
struct ScreenRows {
    float top = 0, bottom = 0;
};

inline ScreenRows ScreenRowsOf(KWSWindow* dialog, const char16_t* element, bool client = false)
{
    KDKPtr<KWSWindow> window = element != nullptr ? EditorDialogDriver::Element<KWSWindow>(dialog, element, IID_KWSWindow)
                                                  : KDKPtr<KWSWindow>(dialog);
    if (!window.IsValid()) return {};
    float w = 0, h = 0;
    if (client)
        window->GetClientSize(&w, &h);
    else
        window->GetSize(&w, &h);
    const float top = KDKWindowSystem->ClientToScreen(window.Get(), 0, 0).y;
    return {top, top + h};
}

class GradebookModelTest : public GradebookWindowTest {
protected:
    struct Box {
        std::u16string caption, text;
        uint32_t type;
    };

    void SetUp() override
    {
        GradebookWindowTest::SetUp();
        file = ::testing::TempDir() + "gradebook." + std::to_string(getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix);
        ASSERT_TRUE(KVMStartModel(kpl::FromUtf8(file).c_str()));
        KSAVoteManager = KVMManager_;
        kpl::SetMessageBoxScript([this](const kpl::MessageBoxRequest& request) {
            boxes.push_back({request.caption, request.text, request.type});
            return answers.empty() ? static_cast<int>(kpl::IDOK) : Next();
        });
        KDKHelpSystem = &help;
    }
    void TearDown() override
    {
        KDKHelpSystem.Release();
        kpl::SetMessageBoxScript({});
        KSAVoteManager.Release();
        KVMStopModel();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix);
        GradebookWindowTest::TearDown();
    }

    KDKPtr<KVMClass> NewClass(const char16_t* name)
    {
        KDKPtr<KVMClass> made;
        EXPECT_TRUE(KSAVoteManager->CreateClass(name, false, &made));
        return made;
    }
    KDKPtr<KVMStudent> NewStudent(KVMClass* inClass, const char16_t* first, const char16_t* last)
    {
        KDKPtr<KVMStudent> made;
        EXPECT_TRUE(KSAVoteManager->CreateStudent(first, u"", last, false, &made));
        if (inClass != nullptr) {
            EXPECT_TRUE(inClass->AddStudent(made.Get()));
        }
        return made;
    }
    static KOS_DATETIME Day(uint16_t year, uint16_t month, uint16_t day)
    {
        KOS_DATETIME date{};
        date.year = year;
        date.month = month;
        date.day = day;
        return date;
    }

    // Runs `run` (which shows a dialog titled `caption`) with `steps` once it is in front.
    static void Drive(const std::u16string& caption, std::vector<EditorDialogStep> steps, const std::function<void()>& run)
    {
        steps.insert(steps.begin(), EditorDialogDriver::Shown(caption));
        EditorDialogDriver driver(std::move(steps));
        run();
    }
    // Whether the dialog's element `name` is enabled, into `out`.
    static EditorDialogStep Enabled(const char16_t* name, bool* out)
    {
        return EditorDialogDriver::Do([name, out](KWSModalDialogWindow* dialog) {
            KDKPtr<KWSWindow> element = EditorDialogDriver::Element<KWSWindow>(dialog, name, IID_KWSWindow);
            *out = element.IsValid() && element->IsEnabled();
        });
    }
    static std::u16string Text(const char16_t* name) { return KSAText(name).GetBuffer(); }

    // The colour a panel text item was given, read back from its rich text's colour table as
    // 0xRRGGBB (rich text keeps no alpha); kNoColour when the table names none.
    static constexpr uint32_t kNoColour = 0xFFFFFFFFu;
    static uint32_t TextRgb(const KSA_PANEL_ITEM* item)
    {
        if (item == nullptr) return kNoColour;
        const std::u16string& rtf = item->text;
        const size_t table = rtf.find(u"\\colortbl");
        const size_t end = table == std::u16string::npos ? table : rtf.find(u'}', table);
        if (end == std::u16string::npos) return kNoColour;
        uint32_t rgb = 0;
        for (const std::u16string word : {u"\\red", u"\\green", u"\\blue"}) {
            size_t at = rtf.find(word, table);
            if (at == std::u16string::npos || at > end) return kNoColour;
            uint32_t value = 0;
            size_t digits = 0;
            for (at += word.size(); at < end && rtf[at] >= u'0' && rtf[at] <= u'9'; ++at, ++digits)
                value = value * 10 + static_cast<uint32_t>(rtf[at] - u'0');
            if (digits == 0 || value > 255) return kNoColour;
            rgb = rgb << 8 | value;
        }
        return rgb;
    }
    // Whether `image` holds the same pixels as the module's image `name`.
    static bool IsImage(KGSImage* image, const char16_t* name)
    {
        auto pixels = [](KGSImage* of) {
            std::vector<uint32_t> out;
            KDKPtr<KGSBitmapImage> bitmap;
            if (of == nullptr || !of->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)) ||
                !bitmap.IsValid())
                return out;
            out.resize(static_cast<size_t>(of->GetWidth()) * of->GetHeight());
            if (out.empty() || !bitmap->GetPixels(out.data())) out.clear();
            return out;
        };
        KDKPtr<KGSImage> named;
        if (!KDKGetImage(name, &named)) return false;
        const std::vector<uint32_t> mine = pixels(image);
        return !mine.empty() && mine == pixels(named.Get());
    }

    int Next()
    {
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::string file;
    std::vector<Box> boxes;
    std::vector<int> answers;
    GradebookHelpRecorder help;
};
