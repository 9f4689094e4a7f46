// Drives the activity wizard's modal dialog from a timer: a queue of actions run one per tick, a
// deadline that ends a stuck run, and the small readers and fakes the wizard runs share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kdk/KDKCore.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kdk/KDKModule.h"
#include "kic/KICActivityWizardWindowImpl.h"
#include "kpl/msgbox.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

// One step against the dialog; true once it is done, false to be tried again on the next tick.
using Action = std::function<bool(KWSModalDialogWindow*)>;

// Runs `actions` one per timer tick against the wizard's dialog while it runs modally.
struct Driver {
    static inline std::vector<Action> actions;
    static inline KICActivityWizardWindowImpl* wizard = nullptr;
    static inline uint64_t deadline = 0;
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        KWSModalDialogWindow* dialog = wizard != nullptr ? wizard->GetWizardDialog() : nullptr;
        if (dialog != nullptr && kpl::GetTickCount64() > deadline) {
            ADD_FAILURE() << "the wizard did not end in time";
            dialog->EndModal(0xDEAD);
            return;
        }
        if (dialog == nullptr || !dialog->IsVisible() || actions.empty()) return;
        Action action = actions.front();
        if (action(dialog)) actions.erase(actions.begin());
    }
};

// Answers every message box with OK, noting its text in `boxes`, and starts the driver's timer;
// the timer, for StopDriving.
inline kpl::UINT_PTR StartDriving(std::vector<std::string>& boxes)
{
    kpl::SetMessageBoxScript([&boxes](const kpl::MessageBoxRequest& request) {
        boxes.push_back(kpl::ToUtf8(request.text));
        return static_cast<int>(kpl::IDOK);
    });
    return kpl::SetTimer(nullptr, 0, 10, &Driver::Tick);
}

inline void StopDriving(kpl::UINT_PTR timer)
{
    kpl::KillTimer(nullptr, timer);
    kpl::SetMessageBoxScript(nullptr);
}

// Runs a new wizard in `wizard` with the actions, giving up after `allowMs`; its result. Every
// action must have run.
inline uint32_t RunDrivenWizard(KDKPtr<KICActivityWizardWindowImpl>& wizard, uint32_t mode, KOSXMLElement* saved,
                                std::vector<Action> actions, uint64_t allowMs)
{
    wizard.Attach(new KICActivityWizardWindowImpl());
    Driver::wizard = wizard.Get();
    Driver::actions = std::move(actions);
    Driver::deadline = kpl::GetTickCount64() + allowMs;
    const uint32_t result = wizard->Run(nullptr, mode, saved);
    EXPECT_TRUE(Driver::actions.empty()) << Driver::actions.size() << " actions left";
    return result;
}

inline Action Press(const char16_t* button)
{
    return [button](KWSModalDialogWindow* dialog) {
        return KDKWindowSystem->SendCommand(dialog, KDKWindowTable->GetCommandID(button), KWS_SENDCOMMAND_POST);
    };
}

inline bool Enabled(KWSModalDialogWindow* dialog, const char16_t* name)
{
    KDKPtr<KWSWindow> element;
    return dialog->GetElement(name, true, &element) && element->IsEnabled();
}

// The text of the dialog's element `name`, or "(none)".
inline std::string ElementText(KWSModalDialogWindow* dialog, const char16_t* name)
{
    KDKPtr<KWSWindow> element;
    KDKPtr<KWSTextWindow> label;
    KDKPtr<KOSString> text;
    if (!dialog->GetElement(name, true, &element) ||
        !element->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&label)) || !label->GetWindowText(&text))
        return "(none)";
    return kpl::ToUtf8(text->GetBuffer());
}

// A help system that notes the pages it is asked for.
class FakeHelp final : public KDKHelpService {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override { return *out = nullptr, false; }
    bool ShowTopic(const char16_t* topic) override
    {
        topics.push_back(kpl::ToUtf8(topic != nullptr ? topic : u""));
        return true;
    }
    std::vector<std::string> topics;
};
