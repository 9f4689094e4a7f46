// The notebook program's constants: the application ids it starts, the services it asks for and
// the interfaces of services whose modules are not part of the suite yet (declared here until
// their module lands; the module's own header then replaces them).
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"
#include "kos/KOSInterface.h"

class KWSWindow;

inline constexpr char16_t NOTEBOOK_APP_ID[] = u"KavraNotebook";
inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t GALLERY_APP_ID[] = u"KavraGallery";

// Module flags of the program's module: graphics, window, multimedia, help and device systems.
// Multimedia, help and device are tolerated while their modules are not part of every install.
inline constexpr uint32_t KSA_NOTEBOOK_MODULE_FLAGS = 0x1F | ((0x4 | 0x8 | 0x10) << 16);
// Application flags: several notebooks run side by side (no single-instance lock).
inline constexpr uint32_t KSA_NOTEBOOK_APPLICATION_FLAGS = 2;

KOS_DEFINE_ID(IID_KVMVoteViewFactory, "{2BB1BCEC-164D-47CC-BD4F-FC8B566A73B5}");
KOS_DEFINE_ID(IID_KISManager, "{AB0211EE-7300-4A43-A423-B0D3F280DCE2}");
KOS_DEFINE_ID(IID_KCMComponentManager, "{6D2E9C13-5FA3-4414-BA55-E802729B4AC2}");

// The component manager of the system program: splash, about box, update check, components.
class KCMComponentManager : public KOSInterface {
public:
    // -1: the default monitor.
    virtual bool ShowSplash(int32_t monitor) = 0;
    virtual bool ShowAbout(KWSWindow* parent, uint32_t option1, uint32_t option2) = 0;
    virtual bool CheckForUpdates() = 0;
    // The components in the states of `stateMask`; a new list.
    virtual bool GetComponents(uint32_t stateMask, KOSList** out) = 0;
};

// The root's service `id` as interface T (one reference), or null when it is not registered.
template <class T>
KDKPtr<T> KSARootService(const GUID& id)
{
    KDKPtr<T> service;
    KOSInterface* object = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &object) && object != nullptr) {
        object->QueryInterface(&id, reinterpret_cast<void**>(&service));
        object->Release();
    }
    return service;
}
