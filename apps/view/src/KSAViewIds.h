// The camera view program's constants: its identity, the programs it starts, the services it
// requires and the editor commands its window runs.
#pragma once

#include <cstdint>

#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSRoot.h"

inline constexpr const char16_t* VIEW_APP_ID = KDC_VIEW_APP_ID;
inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t RECORDER_APP_ID[] = u"KavraRecorder";

// Single instance, and bit 1.
inline constexpr uint32_t KSA_VIEW_APPLICATION_FLAGS = 3;
// Graphics, window and multimedia systems, none only tolerated.
inline constexpr uint32_t KSA_VIEW_MODULE_FLAGS = 7;

// Editor commands.
inline constexpr uint32_t KSA_EDIT_COPY = 0x1000;
inline constexpr uint32_t KSA_EDIT_CUT = 0x1001;
inline constexpr uint32_t KSA_EDIT_PASTE = 0x1002;
inline constexpr uint32_t KSA_EDIT_DELETE = 0x1003;
inline constexpr uint32_t KSA_EDIT_SELECT_ALL = 0x1004;
inline constexpr uint32_t KSA_VIEW_ZOOM_IN = 0x4000;
inline constexpr uint32_t KSA_VIEW_ZOOM_OUT = 0x4001;
inline constexpr uint32_t KSA_VIEW_ZOOM_FULL = 0x4002;
inline constexpr uint32_t KSA_VIEW_FULL_SCREEN = 0x4003;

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
