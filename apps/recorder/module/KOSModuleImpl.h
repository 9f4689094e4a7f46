// KOSModuleImpl: the module object of the recorder's module library "screengrab", which the
// system program loads. Its service hosts the recorder's shared settings on the bus and shows
// them on the settings page; Initialize records that the capture codec is set up (the capture
// library brings its codecs along, so there is nothing to install).
#pragma once

#include <memory>

#include "KSAMessageSettings.h"
#include "KSARecorderSettingsWindow.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    // Graphics and window systems required, the help system optional.
    static constexpr uint32_t kSystemFlags = 0x8000B;

    explicit KOSModuleImpl(KOSRoot* root);

    // Service start: the event manager, the host settings and, under their lock, the page.
    bool Start() override;
    // Service stop: the page (under the settings' lock), the settings, the event manager.
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override { return UninitializeImpl(); }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

    // "TSCC Codec" = 1 in the machine's Applications\Recorder unless already set.
    static void InstallCodec();

    // While the service runs; null otherwise.
    KSAMessageSettings* Settings() const { return m_settings.Get(); }
    KSARecorderSettingsWindow* Page() const { return m_page.get(); }

private:
    ~KOSModuleImpl() override;

    KDKPtr<KSAMessageSettings> m_settings;
    std::unique_ptr<KSARecorderSettingsWindow> m_page;
    bool m_eventManagerStarted = false;
};
