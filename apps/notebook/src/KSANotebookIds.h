// The notebook program's constants: the application ids it starts and the services it asks for.
#pragma once

#include <cstdint>

#include "kcm/KCMComponentManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"
#include "kos/KOSInterface.h"
#include "kvm/KVMVoteView.h"

class KWSWindow;

inline constexpr char16_t NOTEBOOK_APP_ID[] = u"KavraNotebook";
inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t GALLERY_APP_ID[] = u"KavraGallery";

// Module flags of the program's module: graphics, window, multimedia, help and device systems.
// Multimedia and device are tolerated while their modules are not part of every install; the
// help system is required.
inline constexpr uint32_t KSA_NOTEBOOK_MODULE_FLAGS = 0x1F | ((0x4 | 0x10) << 16);
// Application flags: several notebooks run side by side (no single-instance lock).
inline constexpr uint32_t KSA_NOTEBOOK_APPLICATION_FLAGS = 2;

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
