// The set-up manager: steps counted from any thread, the progress window on the main thread.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "KCESetupManagerImpl.h"
#include "SystemTestCore.h"
#include "kos/KOSResource.h"
#include "kpl/controls.h"
#include "kpl/display.h"
#include "kpl/monitor.h"
#include "kpl/window.h"

namespace {

using namespace kpl;

constexpr UINT kRun = WM_USER + 6;

// The program's main thread: a message loop with a hidden window that runs functions for the
// manager, as the application window does for KOSSystem::SendApplicationMessage.
class MainThread {
public:
    MainThread()
    {
        std::promise<HWND> made;
        m_thread = std::thread([this, &made] {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof wc;
            wc.lpszClassName = u"SetupTestMain";
            wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == kRun) return reinterpret_cast<KOSApplicationFunction>(w)(reinterpret_cast<void*>(l)) ? 1 : 0;
                return DefWindowProc(h, m, w, l);
            };
            RegisterClassEx(&wc);
            made.set_value(CreateWindowEx(0, u"SetupTestMain", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
        });
        m_window = made.get_future().get();
    }
    ~MainThread()
    {
        PostMessage(m_window, WM_QUIT, 0, 0);
        m_thread.join();
    }
    KCEMainThreadCall Call() const
    {
        HWND window = m_window;
        return [window](KOSApplicationFunction function, void* argument) {
            return SendMessage(window, kRun, reinterpret_cast<WPARAM>(function), reinterpret_cast<LPARAM>(argument)) != 0;
        };
    }
    template <class F>
    void Run(F work)
    {
        Call()([](void* argument) {
            (*static_cast<F*>(argument))();
            return true;
        }, &work);
    }

private:
    std::thread m_thread;
    HWND m_window = nullptr;
};

// Every text set on the progress text, recorded by a subclass of the control.
std::vector<std::u16string> g_texts;
WNDPROC g_textProc = nullptr;
LRESULT RecordingTextProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_SETTEXT && l != 0) g_texts.emplace_back(reinterpret_cast<const char16_t*>(l));
    return CallWindowProc(g_textProc, h, m, w, l);
}

class SetupManagerTest : public SystemTestCore {
protected:
    static void SetUpTestSuite()
    {
        SelectDisplayBackend(DisplayBackend::Headless);
        SystemTestCore::SetUpTestSuite();
    }
    void SetUp() override
    {
        KDKPtr<KOSResourceFactory> resources;
        KOSInterface* service = nullptr;
        ASSERT_TRUE(Root()->GetService(&IID_KOSResourceFactory, &service));
        resources.Attach(static_cast<KOSResourceFactory*>(service));
        KDKPtr<KOSResource> package;
        KDKPtr<KOSResourceProperty> property;
        ASSERT_TRUE(resources->OpenResource(u"app_applet.krf", u"resource.xml", &package));
        ASSERT_TRUE(package->GetProperty(KOS_RESOURCE_STRINGTABLE, &property));
        ASSERT_TRUE(property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&m_strings)));
        m_manager.Attach(new KCESetupManagerImpl(m_strings.Get(), m_main.Call()));
        g_texts.clear();
    }
    void TearDown() override { m_manager.Release(); }

    HWND Dialog()
    {
        HWND dialog = nullptr;
        m_main.Run([&] { dialog = m_manager->Dialog(); });
        return dialog;
    }
    std::u16string Text()
    {
        char16_t text[256] = {};
        GetWindowText(GetDlgItem(Dialog(), KCESetupManagerImpl::kTextId), text, 256);
        return text;
    }
    void RecordTexts()
    {
        m_main.Run([&] {
            HWND text = GetDlgItem(m_manager->Dialog(), KCESetupManagerImpl::kTextId);
            g_textProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingTextProc)));
        });
    }

    MainThread m_main;
    KDKPtr<KOSStringTable> m_strings;
    KDKPtr<KCESetupManagerImpl> m_manager;
};

TEST_F(SetupManagerTest, TwoStepsShareOneCentredTopMostWindow)
{
    EXPECT_EQ(m_manager->BeginStep(u"first"), 0);
    const HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(), u"KavraSuite - first...");
    EXPECT_TRUE(GetWindowLongPtr(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(dialog));
    RECT frame{}, area{};
    GetWindowRect(dialog, &frame);
    SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_NEAR((frame.left + frame.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (area.top + area.bottom) / 2, 1);
    const HWND progress = GetDlgItem(dialog, KCESetupManagerImpl::kProgressId);
    char16_t name[64] = {};
    GetClassName(progress, name, 64);
    EXPECT_EQ(std::u16string(name), PROGRESS_CLASS);
    EXPECT_EQ(GetWindowLongPtr(progress, GWL_STYLE) & (PBS_SMOOTH | PBS_MARQUEE), PBS_SMOOTH | PBS_MARQUEE);

    EXPECT_TRUE(m_manager->EndStep(0));
    EXPECT_EQ(Text(), u"KavraSuite - Setting up...");
    EXPECT_EQ(m_manager->BeginStep(u"second"), 1);
    EXPECT_EQ(Dialog(), dialog);
    EXPECT_EQ(Text(), u"KavraSuite - second...");
    // Unfinished, the pseudo-step only shows that work goes on.
    EXPECT_TRUE(m_manager->EndStep(1));
    EXPECT_TRUE(m_manager->EndStep(-1));
    EXPECT_EQ(Dialog(), dialog);
    EXPECT_EQ(Text(), u"KavraSuite - Setting up...");
}

TEST_F(SetupManagerTest, FinishingWhileAStepRunsClosesTheWindowWhenItEnds)
{
    const int32_t step = m_manager->BeginStep(u"long");
    RecordTexts();
    m_manager->SetFinished();
    m_manager->EndStep(-1);
    EXPECT_NE(Dialog(), nullptr) << "the step still runs";
    m_manager->EndStep(step);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(g_texts, (std::vector<std::u16string>{u"KavraSuite - Setting up...", u"KavraSuite - Set-up complete..."}));
    EXPECT_EQ(m_manager->OpenSteps(), 0);
}

TEST_F(SetupManagerTest, AWindowClosedByHandComesBackWithTheNextStep)
{
    m_manager->BeginStep(u"a");
    const HWND dialog = Dialog();
    SendMessage(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    m_manager->EndStep(0);
    m_manager->BeginStep(u"b");
    EXPECT_NE(Dialog(), nullptr);
    EXPECT_EQ(Text(), u"KavraSuite - b...");
}

TEST_F(SetupManagerTest, StepsOfTwoThreadsAtOnceEndWithTheWindowClosed)
{
    m_manager->SetFinished();
    std::vector<int32_t> numbers[2];
    auto work = [this](std::vector<int32_t>* seen) {
        for (int i = 0; i < 500; ++i) {
            const int32_t step = m_manager->BeginStep(u"step");
            seen->push_back(step);
            m_manager->EndStep(step);
        }
    };
    std::thread a(work, &numbers[0]), b(work, &numbers[1]);
    a.join();
    b.join();
    EXPECT_EQ(m_manager->OpenSteps(), 0);
    EXPECT_EQ(Dialog(), nullptr);
    std::set<int32_t> all(numbers[0].begin(), numbers[0].end());
    all.insert(numbers[1].begin(), numbers[1].end());
    EXPECT_EQ(all.size(), 1000u) << "every step has its own number";
    EXPECT_EQ(*all.rbegin(), 999);
}

} // namespace
