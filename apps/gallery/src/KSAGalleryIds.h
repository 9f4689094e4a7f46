// The gallery program's constants: its application id and those of the programs it starts, the
// services it asks for, and the root lookup its parts share.
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSInterface.h"

inline constexpr char16_t GALLERY_APP_ID[] = u"KavraGallery";
inline constexpr char16_t NOTEBOOK_APP_ID[] = u"KavraNotebook";
inline constexpr char16_t TOOLS_APP_ID[] = u"KavraTools";
inline constexpr char16_t MARKUP_APP_ID[] = u"KavraMarkup";

// Module flags of the program's module: graphics, window, multimedia and help systems, the help
// system tolerated when missing.
inline constexpr uint32_t KSA_GALLERY_MODULE_FLAGS = 0xC000F;
// Application flags: a single instance; later starts hand their command line to it.
inline constexpr uint32_t KSA_GALLERY_APPLICATION_FLAGS = 7;

// The clipboard formats of a gallery folder path and of the dragged items' marker.
KOS_DEFINE_ID(KSA_FOLDER_FORMAT_ID, "{860FD244-8F81-4712-AC67-81E2DE3AECCC}");
KOS_DEFINE_ID(KSA_ITEM_FORMAT_ID, "{7F209159-C95F-4E49-8255-E17CDC099984}");

// The image manager of the graphics module.
KOS_DEFINE_ID(KSA_IMAGE_MANAGER_SERVICE, "{C03A736B-3849-4820-8F6F-5E850B442133}");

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
