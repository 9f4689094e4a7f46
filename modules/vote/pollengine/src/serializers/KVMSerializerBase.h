// What every serializer of the vote module answers the same way: its type text, description,
// extension, kind and modes, fixed at construction.
#pragma once

#include "KVMManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kvm/KVMSerializer.h"

class KVMSerializerBase : public KVMRefCounted<KVMSerializer, IID_KVMSerializer> {
public:
    KVMSerializerBase(const char16_t* type, const char16_t* description, const char16_t* extension, int32_t kind,
                      int32_t modes)
        : m_type(type), m_description(description), m_extension(extension), m_kind(kind), m_modes(modes)
    {
    }
    bool GetType(KOSString** out) override { return Make(m_type, out); }
    bool GetDescription(KOSString** out) override { return Make(m_description, out); }
    bool GetExtensions(KOSString** out) override { return Make(m_extension, out); }
    int32_t GetKind() override { return m_kind; }
    int32_t GetModes() override { return m_modes; }
    const char16_t* Type() const { return m_type; }

private:
    static bool Make(const char16_t* text, KOSString** out)
    {
        if (out == nullptr) return false;
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text, out);
    }

    const char16_t* m_type;
    const char16_t* m_description;
    const char16_t* m_extension;
    int32_t m_kind, m_modes;
};
