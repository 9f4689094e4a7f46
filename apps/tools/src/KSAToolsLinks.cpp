// The program's links to interactive mode, the colour picker and the interactive-mode box.
#include "KSAToolsLinks.h"

#include "KSAColorPickerWindow.h"
#include "KSAInteractiveMessageWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindowSystem.h"
#include "kos/KOSSystem.h"

namespace {

// The interactive-mode service behind the palette's interface.
class KSAInteractiveService final : public KSAInteractiveMode {
public:
    explicit KSAInteractiveService(KISManager* manager) : m_manager(manager) {}
    bool IsEnabled() override { return m_manager->IsEnabled(); }
    bool SetEnabled(bool enabled) override { return m_manager->SetEnabled(enabled); }
    uint8_t GetClickCommand() override { return m_manager->GetClickCommand(); }
    void SetClickCommand(uint8_t command) override { m_manager->SetClickCommand(command); }
    int32_t GetMonitor() override { return m_manager->GetMonitor(); }
    void Reset() override { m_manager->Reset(); }
    bool GetEventSource(KOSEventSource** out) override { return m_manager->GetEventSource(out); }

private:
    KDKPtr<KISManager> m_manager;
};

// The screen colour picker window behind the palette's interface.
class KSAScreenColorPicker final : public KSAColorPicker {
public:
    KSAScreenColorPicker() { m_window.Attach(new KSAColorPickerWindow()); }
    void StartPicking() override
    {
        if (KDKWindowSystem.IsValid() && m_window->GetWindow() != nullptr)
            KDKWindowSystem->SendCommand(m_window->GetWindow(), KSA_COLOR_PICKER_START, KWS_SENDCOMMAND_SEND_OR_POST);
    }
    uint32_t GetColor() override { return m_window->GetColor(); }
    bool AddListener(KOSEventListener* listener) override { return m_window->AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return m_window->RemoveListener(listener); }

private:
    KDKPtr<KSAColorPickerWindow> m_window;
};

} // namespace

KSA_TOOLS_LINKS KSADefaultToolsLinks()
{
    KSA_TOOLS_LINKS links;
    links.interactive = [](KISManager* manager) -> std::unique_ptr<KSAInteractiveMode> {
        if (manager == nullptr) return nullptr;
        return std::make_unique<KSAInteractiveService>(manager);
    };
    links.picker = []() -> std::unique_ptr<KSAColorPicker> { return std::make_unique<KSAScreenColorPicker>(); };
    links.interactiveBox = [](KWSWindow* parent, uint8_t* choice) -> uint32_t {
        KSAInteractiveMessageWindow box;
        const uint32_t end = box.DoModal(parent);
        *choice = box.GetChoice();
        return end;
    };
    links.requestShutdown = [] {
        if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
    };
    return links;
}
