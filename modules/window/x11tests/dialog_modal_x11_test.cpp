// A modal dialog on the X display: a key pressed on the X server (xdotool) reaches the dialog
// manager inside the dialog's own modal loop and presses the default button, whose command ends
// the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ShellCommand.h"
#include "FramekitX11Test.h"
#include "KWSModalDialogWindowImpl.h"
#include "KWSWindowEventRaise.h"
#include "TemporaryInstall.h"
#include "kpl/display.h"
#include "kws/KWSWindowEvents.h"

namespace {

constexpr uint32_t kStuck = 0xDEAD;
constexpr uint16_t kGo = 100;

// Ends the dialog with the command of the first button it hears of, and runs the script's steps
// from a thread timer once the dialog is initialised.
class Driver final : public KOSEventListenerCallback {
public:
    explicit Driver(KWSModalDialogWindow* dialog) : m_dialog(dialog)
    {
        KDKEventFactory->CreateEventListener(this, false, &listener);
        s_current = this;
    }
    ~Driver() override { s_current = nullptr; }

    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        const uint32_t family = KOSEventGroupOf(data->code), code = KOSEventCodeOf(data->code);
        if (family == KWS_FAMILY_STATE && code == KWS_STATE_DIALOG_INITIALISED && m_timer == 0)
            m_timer = kpl::SetTimer(nullptr, 0, 50, &Driver::Tick);
        if (family == KWS_FAMILY_COMMAND && code == KWS_COMMAND_COMMAND)
            m_dialog->EndModal(static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command);
    }

    void Stop() { kpl::KillTimer(nullptr, m_timer); }

    std::vector<std::function<void()>> steps;
    KDKPtr<KOSEventListener> listener;

private:
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        Driver* self = s_current;
        if (self == nullptr) return;
        if (!self->steps.empty()) {
            const std::function<void()> step = self->steps.front();
            self->steps.erase(self->steps.begin());
            step();
        } else if (++self->m_idle == 100) {
            self->m_dialog->EndModal(kStuck); // five seconds without the key's command
        }
    }

    static inline Driver* s_current = nullptr;
    KWSModalDialogWindow* m_dialog;
    kpl::UINT_PTR m_timer = 0;
    int m_idle = 0;
};

class ModalDialogX11 : public FramekitX11Test<ModalDialogX11> {
public:
    static constexpr const char* kInstallName = "framekit-dialog-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(RunCommandStatus("command -v xdotool"), 0) << "xdotool is missing (scripts/deps installs it)";
    }
};

} // namespace

TEST_F(ModalDialogX11, AKeyOnTheServerPressesTheDefaultButtonAndEndsTheRun)
{
    KDKPtr<KWSModalDialogWindow> dialog;
    ASSERT_TRUE(host->Factory()->CreateModalDialogWindow(u"Confirm", 0, 0, 0, 0, KWS_STYLE_CAPTION, 0x22, &dialog));
    Driver driver(dialog.Get());
    ASSERT_TRUE(dialog->AddListener(driver.listener.Get()));
    KDKPtr<KWSWindow> go;
    int pressed = -1;
    driver.steps = {
        [&] {
            ASSERT_TRUE(host->Factory()->CreateButtonWindow(u"Go", 0, 0, 0, 0, KWS_STYLE_FORWARD_EVENTS, 0,
                                                            dialog.Get(), kGo, u"Go", &go));
            ASSERT_TRUE(dialog->AddWindow(go.Get(), dialog.Get(), KWS_POSITION_INSIDE, nullptr));
            ASSERT_TRUE(dialog->UpdateLayout(true));
        },
        [&] {
            dialog->BringToForeground();
            ASSERT_TRUE(dialog->SetDefaultButton(kGo));
        },
        [&] { pressed = RunCommandStatus("xdotool key Return"); },
    };
    const uint32_t result = dialog->DoModal(nullptr);
    driver.Stop();
    dialog->RemoveListener(driver.listener.Get());
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(result, kGo);
    EXPECT_FALSE(dialog->IsVisible());
    FramekitHost::Pump(100);
}
