// The program's links to interactive mode, the colour picker and the interactive-mode box.
//
// The colour picker window and the interactive-mode box are separate classes of this program;
// the two makers below are where they are joined to the palette.
#include "KSAToolsLinks.h"

#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSSystem.h"

namespace {

inline constexpr uint8_t kLeftButton = 0x93;

// The interactive-mode service behind the palette's interface. The click command, the monitor
// and the reset are used where the service offers them; a service without them acts as one
// that clicks with the left button and maps to no monitor, and its reset only leaves the mode.
template <class Manager>
class KSAInteractiveService final : public KSAInteractiveMode {
public:
    explicit KSAInteractiveService(Manager* manager) : m_manager(manager)
    {
        if (m_manager != nullptr) m_manager->AddRef();
    }
    ~KSAInteractiveService() override
    {
        if (m_manager != nullptr) m_manager->Release();
    }
    bool IsEnabled() override { return m_manager->IsEnabled(); }
    bool SetEnabled(bool enabled) override { return m_manager->SetEnabled(enabled); }
    uint8_t GetClickCommand() override
    {
        if constexpr (requires(Manager& m) { m.GetClickCommand(); })
            return static_cast<uint8_t>(m_manager->GetClickCommand());
        else
            return kLeftButton;
    }
    void SetClickCommand(uint8_t command) override
    {
        if constexpr (requires(Manager& m) { m.SetClickCommand(command); }) m_manager->SetClickCommand(command);
    }
    int32_t GetMonitor() override
    {
        if constexpr (requires(Manager& m) { m.GetMonitor(); })
            return static_cast<int32_t>(m_manager->GetMonitor());
        else
            return -1;
    }
    void Reset() override
    {
        if constexpr (requires(Manager& m) { m.Reset(); })
            m_manager->Reset();
        else if (m_manager->IsEnabled())
            m_manager->SetEnabled(false);
    }
    bool GetEventSource(KOSEventSource** out) override { return m_manager->GetEventSource(out); }

private:
    Manager* m_manager; // one reference
};

} // namespace

KSA_TOOLS_LINKS KSADefaultToolsLinks()
{
    KSA_TOOLS_LINKS links;
    links.interactive = [](KISManager* manager) -> std::unique_ptr<KSAInteractiveMode> {
        if (manager == nullptr) return nullptr;
        return std::make_unique<KSAInteractiveService<KISManager>>(manager);
    };
    // Not joined yet: without a picker the colour-picker button does nothing.
    links.picker = []() -> std::unique_ptr<KSAColorPicker> { return nullptr; };
    // Not joined yet: a box that cannot be shown ends with 2, and the palette then does nothing.
    links.interactiveBox = [](KWSWindow*, uint8_t*) -> uint32_t { return 2; };
    links.requestShutdown = [] {
        if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
    };
    return links;
}
