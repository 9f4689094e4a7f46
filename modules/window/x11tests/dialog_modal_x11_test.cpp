// A modal dialog on the X display: a key pressed on the X server (xdotool) reaches the dialog
// manager inside the dialog's own modal loop and presses the default button, whose command ends
// the run; Escape ends the run of a dialog without a Cancel button as its close button does.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DialogStepDriver.h"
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
    // Ends the dialog with the command of the first button it hears of.
    DialogStepDriver driver([&] { dialog->EndModal(kStuck); });
    driver.onEvent = [&](const KOS_EVENT_DATA* data) {
        if (KOSEventGroupOf(data->code) == KWS_FAMILY_COMMAND && KOSEventCodeOf(data->code) == KWS_COMMAND_COMMAND)
            dialog->EndModal(static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command);
    };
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

TEST_F(ModalDialogX11, EscapeOnTheServerClosesADialogWithoutACancelButton)
{
    KDKPtr<KWSModalDialogWindow> dialog;
    ASSERT_TRUE(host->Factory()->CreateModalDialogWindow(u"Results", 0, 0, 300, 200, KWS_STYLE_CAPTION, 0x22, &dialog));
    DialogStepDriver driver([&] { dialog->EndModal(kStuck); });
    ASSERT_TRUE(dialog->AddListener(driver.listener.Get()));
    int pressed = -1;
    driver.steps = {
        [&] { dialog->BringToForeground(); },
        [&] { pressed = RunCommandStatus("xdotool key Escape"); },
    };
    const uint32_t result = dialog->DoModal(nullptr);
    driver.Stop();
    dialog->RemoveListener(driver.listener.Get());
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(result, static_cast<uint32_t>(kpl::IDCANCEL));
    EXPECT_FALSE(dialog->IsVisible());
    FramekitHost::Pump(100);
}
