// The gradebook program's constants: its identity, its flags and the service it asks for.
#pragma once

#include <cstdint>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSRoot.h"

inline constexpr char16_t GRADEBOOK_APP_ID[] = u"KavraGradebook";
inline constexpr char16_t GRADEBOOK_RESOURCE_PACKAGE[] = u"app_gradebook.krf";
// Single instance; the core's other start-up bits as the gradebook has always passed them.
inline constexpr uint32_t KSA_GRADEBOOK_APPLICATION_FLAGS = 7;
// Graphics, window and help systems; the help system is tolerated when missing.
inline constexpr uint32_t KSA_GRADEBOOK_MODULE_FLAGS = 0x8000B;

// The root's service `id` as interface T (one reference), or null when it is not registered.
template <class T>
KDKPtr<T> KSAGradebookService(const GUID& id)
{
    KDKPtr<T> service;
    KOSInterface* object = nullptr;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &object) && object != nullptr) {
        object->QueryInterface(&id, reinterpret_cast<void**>(&service));
        object->Release();
    }
    return service;
}
