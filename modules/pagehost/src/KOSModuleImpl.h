// KOSModuleImpl: the module object of the notebook settings module. It runs in the system process
// only and provides no service: at its service start it adds the notebook's page to the system
// settings window (KSANotebookSettingsDlg, which also wakes a notebook when someone writes with
// an unused device), and at Initialize it records the installed suite's version for the notebook.
#pragma once

#include <memory>

#include "KSANotebookSettingsDlg.h"
#include "kdk/KDKModuleObject.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    // Graphics, window, help and device systems, the device and multimedia systems tolerated.
    static constexpr uint32_t kSystemFlags = 0x14001F;

    explicit KOSModuleImpl(KOSRoot* root);

    // Service start: the event manager's command ids, then the page. Stop undoes both.
    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    // False without the settings manager or the editor's device manager.
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }

    // Writes the version of the installed component "app_kavrasuite" under the notebook's
    // machine-wide key ("Applications\Notebook", value "Version": its four 32-bit parts in
    // VERSION order, machine byte order). Nothing without a component manager, such a component
    // or a non-zero first part; registry failures are silent.
    static void WriteNotebookVersion();

    // The page while the service runs; null otherwise.
    KSANotebookSettingsDlg* Page() const { return m_page.get(); }

private:
    ~KOSModuleImpl() override;

    std::unique_ptr<KSANotebookSettingsDlg> m_page;
    bool m_eventManagerStarted = false;
};
