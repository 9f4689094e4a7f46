// The markup program's constants: its identity, the programs it talks to and the services it
// asks for.
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"
#include "kos/KOSRoot.h"

inline constexpr char16_t MARKUP_APP_ID[] = u"KavraMarkup";
inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t GALLERY_APP_ID[] = u"KavraGallery";

// Single instance: a second start hands its command line to the running markup.
inline constexpr uint32_t KSA_MARKUP_APPLICATION_FLAGS = 0x3;
// Graphics, window and multimedia systems; the multimedia system (only the entry sound) may be
// missing.
inline constexpr uint32_t KSA_MARKUP_MODULE_FLAGS = 0x7 | (0x4 << 16);

// The root's service `id` as interface T (one reference), or null when it is not registered.
template <class T>
KDKPtr<T> KSAMarkupService(const GUID& id)
{
    KDKPtr<T> service;
    KOSInterface* object = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &object) && object != nullptr) {
        if (!object->QueryInterface(&id, reinterpret_cast<void**>(&service))) service.Release();
        object->Release();
    }
    return service;
}
