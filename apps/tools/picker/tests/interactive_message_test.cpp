// The interactive mode message box on the headless display: the end codes and the choice of each
// button, cancel and close, a window table without the box, and where the box goes over an owner.
// A script runs on the GUI thread from a thread timer while the box's modal loop runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "KSAInteractiveMessageWindow.h"
#include "PickerTest.h"
#include "kpl/text.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowTable.h"

struct KSAInteractiveMessageWindowTestPeer {
    static KWSModalDialogWindow* Dialog(KSAInteractiveMessageWindow* w) { return w->m_window; }
};

namespace {

using MessagePeer = KSAInteractiveMessageWindowTestPeer;

// A step answers true when done; one that answers false runs again at the next tick.
using MessageStep = std::function<bool(KWSModalDialogWindow*)>;

struct MessageScript {
    static inline std::vector<MessageStep> steps;
    static inline KSAInteractiveMessageWindow* box = nullptr;
    static inline uint64_t deadline = 0;
    static inline bool timedOut = false;

    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        KWSModalDialogWindow* dialog = MessagePeer::Dialog(box);
        if (dialog == nullptr) return;
        if (!steps.empty() && steps.front()(dialog)) steps.erase(steps.begin());
        if (kpl::GetTickCount64() > deadline && !timedOut) {
            timedOut = true;
            dialog->EndModal(0xDEAD);
        }
    }
};

// Runs the box over `owner` with the script; its end code.
uint32_t RunMessageBox(KSAInteractiveMessageWindow& box, KWSWindow* owner, std::vector<MessageStep> steps)
{
    MessageScript::steps = std::move(steps);
    MessageScript::box = &box;
    MessageScript::timedOut = false;
    MessageScript::deadline = kpl::GetTickCount64() + 20000;
    const kpl::UINT_PTR timer = kpl::SetTimer(nullptr, 0, 10, &MessageScript::Tick);
    const uint32_t result = box.DoModal(owner);
    kpl::KillTimer(nullptr, timer);
    EXPECT_FALSE(MessageScript::timedOut) << "the box did not end in time";
    EXPECT_TRUE(MessageScript::steps.empty()) << MessageScript::steps.size() << " steps left";
    MessageScript::steps.clear();
    MessageScript::box = nullptr;
    return result;
}

MessageStep Command(uint16_t id)
{
    return [id](KWSModalDialogWindow* dialog) {
        KDKWindowSystem->SendCommand(dialog, id, KWS_SENDCOMMAND_POST);
        return true;
    };
}

MessageStep Press(const char16_t* button) { return Command(KDKWindowTable->GetCommandID(button)); }

} // namespace

TEST(InteractiveMessageBox, ButtonsSetTheChoiceAndCancelOrCloseLeaveIt)
{
    ASSERT_NE(KDKWindowTable->GetCommandID(u"BUTTON_EXIT"), KWS_NO_COMMAND_ID);
    ASSERT_NE(KDKWindowTable->GetCommandID(u"BUTTON_RECALIBRATE"), KWS_NO_COMMAND_ID);
    KSAInteractiveMessageWindow box;
    EXPECT_EQ(box.GetChoice(), KSAInteractiveMessageWindow::kExit);

    // One box shown again and again: each run starts with the choice the last one left.
    const struct {
        const char* name;
        std::vector<MessageStep> steps;
        uint32_t result;
        uint8_t choice;
    } runs[] = {
        {"recalibrate", {Press(u"BUTTON_RECALIBRATE")}, 1, KSAInteractiveMessageWindow::kRecalibrate},
        {"unknown id, then cancel", {Command(999), Command(2)}, 2, KSAInteractiveMessageWindow::kRecalibrate},
        {"the layout's cancel button", {Press(u"BUTTON_CANCEL")}, 2, KSAInteractiveMessageWindow::kRecalibrate},
        {"exit", {Press(u"BUTTON_EXIT")}, 1, KSAInteractiveMessageWindow::kExit},
        {"recalibrate again", {Press(u"BUTTON_RECALIBRATE")}, 1, KSAInteractiveMessageWindow::kRecalibrate},
        {"close",
         {[](KWSModalDialogWindow* dialog) {
             dialog->Close();
             return true;
         }},
         2,
         KSAInteractiveMessageWindow::kRecalibrate},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        EXPECT_EQ(RunMessageBox(box, nullptr, run.steps), run.result);
        EXPECT_EQ(box.GetChoice(), run.choice);
        EXPECT_EQ(MessagePeer::Dialog(&box), nullptr); // released after each run
    }
}

TEST(InteractiveMessageBox, WithoutTheLayoutTheBoxEndsAtOnceWithCancel)
{
    KDKPtr<KOSResource> package;
    const std::string path = pickerCore.install->Install() + "/resources/toolspicker_no_layout.krf";
    ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(path).c_str(), KOS_RESOURCE_DOCUMENT, &package));
    KDKPtr<KOSResourceProperty> property;
    ASSERT_TRUE(package->GetProperty(KOS_RESOURCE_WINDOWTABLE, &property));
    KDKPtr<KWSWindowTable> other;
    ASSERT_TRUE(property->QueryInterface(&IID_KWSWindowTable, reinterpret_cast<void**>(&other)));

    const KDKPtr<KWSWindowTable> own = KDKWindowTable;
    KDKWindowTable = other.Get();
    KSAInteractiveMessageWindow box;
    EXPECT_EQ(box.DoModal(nullptr), KSAInteractiveMessageWindow::kCancelled);
    KDKWindowTable.Release(); // no window table at all
    EXPECT_EQ(box.DoModal(nullptr), KSAInteractiveMessageWindow::kCancelled);
    KDKWindowTable = own.Get();
    EXPECT_EQ(box.GetChoice(), KSAInteractiveMessageWindow::kExit);
}

TEST(InteractiveMessageBox, TheBoxIsCentredOnTheWorkAreaOfTheOwnersMonitor)
{
    // Monitor 1 is primary; monitor 2 has a work area that leaves out a bar at its top.
    const PickerMonitors monitors({{{0, 0, 1000, 800}, {0, 0, 1000, 760}}, {{1000, 0, 2600, 1200}, {1000, 100, 2600, 1200}}});
    const struct {
        const char* name;
        float x, y, width, height;
        KOSRECT work;
    } owners[] = {
        {"mostly on the second monitor", 900, 300, 400, 300, {1000, 100, 2600, 1200}},
        {"half on each: the lower index", 800, 300, 400, 300, {0, 0, 1000, 760}},
        {"on no monitor: the default monitor", 5000, 5000, 200, 200, {0, 0, 1000, 760}},
    };
    for (const auto& o : owners) {
        SCOPED_TRACE(o.name);
        KDKPtr<KWSWindow> owner;
        ASSERT_TRUE(KDKWindowFactory->CreateWindow(u"owner", o.x, o.y, o.width, o.height, KWS_STYLE_VISIBLE, 0,
                                                   nullptr, &owner));
        float x = -1, y = -1, width = 0, height = 0;
        KSAInteractiveMessageWindow box;
        const uint32_t result = RunMessageBox(box, owner.Get(),
                                              {[&](KWSModalDialogWindow* dialog) {
                                                   if (!dialog->IsVisible()) return false;
                                                   dialog->GetPosition(&x, &y);
                                                   dialog->GetSize(&width, &height);
                                                   return true;
                                               },
                                               Command(2)});
        EXPECT_EQ(result, KSAInteractiveMessageWindow::kCancelled);
        ASSERT_GT(width, 0.0f);
        EXPECT_NEAR(x, o.work.left + (o.work.right - o.work.left) / 2 - width / 2, 1.0f);
        EXPECT_NEAR(y, o.work.top + (o.work.bottom - o.work.top) / 2 - height / 2, 1.0f);
        owner->Close();
        PickerDrain();
    }
}
