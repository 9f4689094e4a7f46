// Drives the editor's modal dialogs in tests: while a dialog's modal loop runs on the window
// thread (the test's), a thread timer runs script steps on that thread against the dialog in
// front (the process's foreground window). A step answers true when done; one that answers false
// runs again at the next tick. A dialog still open after a long while is ended with 0xDEAD (a
// box not in front is closed, as its close box would). The
// user's clicks and keys can be posted to a dialog's windows as well.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSString.h"
#include "kpl/input.h"
#include "kpl/thread.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

using EditorDialogStep = std::function<bool(KWSModalDialogWindow* dialog)>;

class EditorDialogDriver {
public:
    explicit EditorDialogDriver(std::vector<EditorDialogStep> steps)
    {
        State().steps = std::move(steps);
        State().timedOut = false;
        State().deadline = kpl::GetTickCount64() + 20000;
        m_timer = kpl::SetTimer(nullptr, 0, 10, &EditorDialogDriver::Tick);
    }
    ~EditorDialogDriver()
    {
        kpl::KillTimer(nullptr, m_timer);
        EXPECT_FALSE(State().timedOut) << "a dialog did not end in time";
        EXPECT_TRUE(State().steps.empty()) << State().steps.size() << " dialog steps left";
        State().steps.clear();
    }
    EditorDialogDriver(const EditorDialogDriver&) = delete;
    EditorDialogDriver& operator=(const EditorDialogDriver&) = delete;

    // The modal dialog in front; null when none is.
    static KDKPtr<KWSModalDialogWindow> FrontDialog()
    {
        KDKPtr<KWSModalDialogWindow> dialog;
        KDKPtr<KWSWindow> front;
        if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetForegroundWindow(&front) && front.IsValid())
            front->QueryInterface(&IID_KWSModalDialogWindow, reinterpret_cast<void**>(&dialog));
        return dialog;
    }

    // Steps.
    // Waits until a dialog titled `caption` is in front.
    static EditorDialogStep Shown(std::u16string caption)
    {
        return [caption](KWSModalDialogWindow* dialog) {
            KDKPtr<KOSString> text;
            return dialog != nullptr && dialog->IsVisible() && dialog->GetText(&text) && text.IsValid() &&
                   caption == text->GetBuffer();
        };
    }
    static EditorDialogStep Command(uint16_t id)
    {
        return [id](KWSModalDialogWindow* dialog) {
            return dialog != nullptr && KDKWindowSystem->SendCommand(dialog, id, KWS_SENDCOMMAND_POST);
        };
    }
    static EditorDialogStep Type(const char16_t* element, std::u16string text)
    {
        return [element, text](KWSModalDialogWindow* dialog) {
            KDKPtr<KWSTextWindow> edit = Element<KWSTextWindow>(dialog, element, IID_KWSTextWindow);
            if (!edit.IsValid()) return false;
            edit->SetWindowText(text.c_str());
            return true;
        };
    }
    static EditorDialogStep Check(const char16_t* element, bool on)
    {
        return [element, on](KWSModalDialogWindow* dialog) {
            KDKPtr<KWSButtonWindow> box = Element<KWSButtonWindow>(dialog, element, IID_KWSButtonWindow);
            if (!box.IsValid()) return false;
            box->SetChecked(on);
            return true;
        };
    }
    // Waits until `done` holds.
    static EditorDialogStep Until(std::function<bool()> done)
    {
        return [done](KWSModalDialogWindow*) { return done(); };
    }
    // Runs `what` once on the dialog in front.
    static EditorDialogStep Do(std::function<void(KWSModalDialogWindow*)> what)
    {
        return [what](KWSModalDialogWindow* dialog) {
            if (dialog == nullptr) return false;
            what(dialog);
            return true;
        };
    }

    // The user's input, posted to a running dialog's native windows as the display posts it, so
    // that it goes through the dialog's modal loop. The dialog is found by its caption.
    static kpl::HWND Handle(KWSWindow* dialog)
    {
        KDKPtr<KOSString> caption;
        if (dialog == nullptr || !dialog->GetText(&caption) || !caption.IsValid()) return nullptr;
        return kpl::FindWindow(nullptr, caption->GetBuffer());
    }
    // A left click in the dialog's button of the command `id`.
    static bool ClickButton(KWSWindow* dialog, int id)
    {
        const kpl::HWND box = Handle(dialog);
        const kpl::HWND button = box != nullptr ? kpl::GetDlgItem(box, id) : nullptr;
        if (button == nullptr) return false;
        const kpl::LPARAM at = kpl::MAKELPARAM(3, 3);
        return kpl::PostMessage(button, kpl::WM_LBUTTONDOWN, kpl::MK_LBUTTON, at) &&
               kpl::PostMessage(button, kpl::WM_LBUTTONUP, 0, at);
    }
    // A key pressed and released in the dialog's control that has the focus (the dialog itself
    // when none of its controls has it).
    static bool PressKey(KWSWindow* dialog, kpl::WPARAM key)
    {
        const kpl::HWND box = Handle(dialog);
        if (box == nullptr) return false;
        kpl::HWND focus = kpl::GetFocus();
        if (focus == nullptr || (focus != box && !kpl::IsChild(box, focus))) focus = box;
        return kpl::PostMessage(focus, kpl::WM_KEYDOWN, key, 1) && kpl::PostMessage(focus, kpl::WM_KEYUP, key, 1);
    }

    // The user's four ways of ending a dialog, each with the result it gives: Cancel clicked,
    // Escape, OK clicked and Return (the default button).
    struct EndingInput {
        const char* name;
        bool (*input)(KWSWindow* dialog);
        uint32_t result;
    };
    static constexpr EndingInput kEndingInputs[] = {
        {"Cancel clicked", [](KWSWindow* d) { return ClickButton(d, 2); }, 2},
        {"Escape", [](KWSWindow* d) { return PressKey(d, kpl::VK_ESCAPE); }, 2},
        {"OK clicked", [](KWSWindow* d) { return ClickButton(d, 1); }, 1},
        {"Return", [](KWSWindow* d) { return PressKey(d, kpl::VK_RETURN); }, 1},
    };

    template <class I>
    static KDKPtr<I> Element(KWSWindow* dialog, const char16_t* name, const GUID& id)
    {
        KDKPtr<I> out;
        KDKPtr<KWSWindow> element;
        if (dialog != nullptr && dialog->GetElement(name, true, &element) && element.IsValid())
            element->QueryInterface(&id, reinterpret_cast<void**>(&out));
        return out;
    }
    static std::u16string TextOf(KWSWindow* dialog, const char16_t* name)
    {
        KDKPtr<KWSTextWindow> edit = Element<KWSTextWindow>(dialog, name, IID_KWSTextWindow);
        KDKPtr<KOSString> text;
        if (!edit.IsValid() || !edit->GetWindowText(&text) || !text.IsValid()) return u"<none>";
        return text->GetBuffer();
    }

private:
    struct Script {
        std::vector<EditorDialogStep> steps;
        uint64_t deadline = 0;
        bool timedOut = false;
    };
    static Script& State()
    {
        static Script script;
        return script;
    }
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        Script& script = State();
        KDKPtr<KWSModalDialogWindow> dialog = FrontDialog();
        if (!script.steps.empty()) {
            // A step may run a nested modal loop (a message box); it is taken off first.
            EditorDialogStep step = script.steps.front();
            if (step(dialog.Get()) && !script.steps.empty()) script.steps.erase(script.steps.begin());
        }
        if (kpl::GetTickCount64() <= script.deadline) return;
        // Past the deadline every tick ends one box still running: the dialog in front, else a
        // box of this thread over a disabled owner that is not in front (a message box, or a
        // dialog that lost the focus to another program), so that a failed script cannot leave
        // the test waiting in a modal loop for ever.
        if (dialog.IsValid()) {
            script.timedOut = true;
            dialog->EndModal(0xDEAD);
        } else if (const kpl::HWND box = RunningBox(); box != nullptr) {
            script.timedOut = true;
            kpl::PostMessage(box, kpl::WM_CLOSE, 0, 0);
        }
    }
    // The top-most visible, enabled window of this thread whose owner is disabled; null when none.
    static kpl::HWND RunningBox()
    {
        kpl::HWND found = nullptr;
        kpl::EnumWindows(
            [](kpl::HWND window, kpl::LPARAM out) -> kpl::BOOL {
                if (kpl::GetWindowThreadProcessId(window, nullptr) != kpl::GetCurrentThreadId()) return kpl::TRUE;
                const kpl::HWND owner = kpl::GetWindow(window, kpl::GW_OWNER);
                if (owner == nullptr || kpl::IsWindowEnabled(owner) || !kpl::IsWindowVisible(window) ||
                    !kpl::IsWindowEnabled(window))
                    return kpl::TRUE;
                *reinterpret_cast<kpl::HWND*>(out) = window;
                return kpl::FALSE;
            },
            reinterpret_cast<kpl::LPARAM>(&found));
        return found;
    }

    kpl::UINT_PTR m_timer = 0;
};
