// The open dialog on the X display: it is centred over its owner, and a name typed on the X
// server (xdotool) and Return end the run with that file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "DialogStepDriver.h"
#include "FramekitX11Test.h"
#include "KWSWindowCoreImpl.h"
#include "KWSWindowEventRaise.h"
#include "ShellCommand.h"
#include "kpl/text.h"
#include "kpl/window.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSWindowEvents.h"

namespace {

// A number xwininfo prints after `label`; -1 when missing.
int InfoField(const std::string& info, const std::string& label)
{
    const size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
}

struct XGeometry {
    int x = -1, y = -1, width = -1, height = -1;
};

XGeometry GeometryOf(const std::string& title)
{
    const std::string info = RunCommand("xwininfo -name '" + title + "'");
    return XGeometry{InfoField(info, "Absolute upper-left X:"), InfoField(info, "Absolute upper-left Y:"),
                     InfoField(info, "Width:"), InfoField(info, "Height:")};
}

class FileDialogX11 : public FramekitX11Test<FileDialogX11> {
public:
    static constexpr const char* kInstallName = "framekit-file-x11";

protected:
    void SetUp() override
    {
        FramekitX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(RunCommandStatus("command -v xdotool && command -v xwininfo"), 0)
            << "xdotool or xwininfo is missing (scripts/deps installs them)";
        std::string pattern = (std::filesystem::temp_directory_path() / "kws-file-x11-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::ofstream(folder / "lesson.txt") << "x";
    }
    void TearDown() override
    {
        if (!folder.empty()) std::filesystem::remove_all(folder);
        FramekitHost::Pump(100);
    }

    std::filesystem::path folder;
};

} // namespace

TEST_F(FileDialogX11, OpensCentredOverItsOwnerAndTakesATypedName)
{
    const std::string suffix = std::to_string(getpid());
    const std::string ownerTitle = "File owner " + suffix;
    const std::string dialogTitle = "Open"; // the dialog's own title (no other test opens one)
    KDKPtr<KWSWindow> owner;
    ASSERT_TRUE(host->Factory()->CreateWindow(kpl::FromUtf8(ownerTitle).c_str(), 60, 40, 900, 700,
                                              KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION, 0, nullptr, &owner));
    ASSERT_TRUE(owner->SetText(kpl::FromUtf8(ownerTitle).c_str()));
    owner->BringToForeground();
    FramekitHost::Pump(200);

    KDKPtr<KWSFileWindow> dialog;
    const std::u16string start = kpl::FromUtf8(folder.string());
    ASSERT_TRUE(host->Factory()->CreateFileOpenWindow(start.c_str(), 0, &dialog));
    dialog->AddFileTypeExtension(dialog->AddFileType(nullptr, u"Text"), u"txt");
    DialogStepDriver driver([&] {
        kpl::PostMessage(KWSWindowCoreImpl::FromWindow(dialog.Get())->GetHandle(), kpl::WM_COMMAND, kpl::IDCANCEL, 0);
    });
    ASSERT_TRUE(dialog->AddListener(driver.listener.Get()));
    XGeometry ownerBox, dialogBox;
    int typed = -1, pressed = -1;
    driver.steps = {
        [&] { dialog->BringToForeground(); },
        [&] {
            ownerBox = GeometryOf(ownerTitle);
            dialogBox = GeometryOf(dialogTitle);
        },
        [&] { typed = RunCommandStatus("xdotool type --delay 20 lesson.txt"); },
        [&] { pressed = RunCommandStatus("xdotool key Return"); },
    };
    const uint32_t result = dialog->DoModal(owner.Get());
    driver.Stop();
    dialog->RemoveListener(driver.listener.Get());

    EXPECT_FALSE(driver.stuck);
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(pressed, 0);
    ASSERT_GT(ownerBox.width, 0);
    ASSERT_GT(dialogBox.width, 0);
    EXPECT_NEAR(dialogBox.x + dialogBox.width / 2, ownerBox.x + ownerBox.width / 2, 2);
    EXPECT_NEAR(dialogBox.y + dialogBox.height / 2, ownerBox.y + ownerBox.height / 2, 2);
    ASSERT_EQ(result, 1u);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(dialog->GetFileName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"lesson.txt");
    KDKPtr<KOSString> chosenFolder;
    ASSERT_TRUE(dialog->GetFolder(&chosenFolder));
    EXPECT_EQ(std::u16string(chosenFolder->GetBuffer()), start + u"/");
}
