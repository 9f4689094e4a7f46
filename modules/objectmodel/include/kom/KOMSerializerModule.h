// KOMSerializerModule: the module object of a module whose one job is a serializer of the object
// model. It needs the graphics and multimedia systems, the object factory and the serializer
// manager; a program that wants serializers (IID_KOMSerializer) activates it. Initialize files
// the serializer that CreateSerializer makes with the manager (false, holding nothing of the
// core's, when a service is missing or the serializer cannot be filed); Uninitialize withdraws it
// when the manager still files it under its extension.
#pragma once

#include <new>
#include <string>

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKModuleObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSString.h"

class KOMSerializerModule : public KDKModuleObject {
public:
    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override { return NewString(m_name, out); }
    bool GetDescription(KOSString** out) override { return NewString(m_description, out); }
    // The graphics and multimedia systems', the serializer manager and the object factory.
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
               KDKAppendInterfaceId(*out, IID_KOMSerializerManager) && KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
    }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
    }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
    }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }
    bool ProvidesClass(const GUID* id) override
    {
        return (id != nullptr && *id == IID_KOMSerializer) || KDKModule::ProvidesClass(id);
    }

    bool Initialize() override
    {
        if (!InitializeImpl(m_package)) return false;
        m_factory = Service<KOMObjectFactory>(IID_KOMObjectFactory);
        m_manager = Service<KOMSerializerManager>(IID_KOMSerializerManager);
        if (m_factory.IsValid() && m_manager.IsValid()) m_serializer.Attach(CreateSerializer(m_factory.Get()));
        if (!m_serializer.IsValid() || !m_manager->AddSerializer(m_serializer.Get())) {
            Uninitialize();
            return false;
        }
        return true;
    }

    bool Uninitialize() override
    {
        if (m_serializer.IsValid() && m_manager.IsValid()) {
            KDKPtr<KOSString> extension;
            KDKPtr<KOMSerializer> filed;
            if (m_serializer->GetExtension(&extension) && extension.IsValid() &&
                m_manager->GetSerializer(extension->GetBuffer(), &filed) && filed.Get() == m_serializer.Get())
                m_manager->RemoveSerializer(extension->GetBuffer());
        }
        m_serializer.Release();
        ReleaseServices();
        m_manager.Release();
        m_factory.Release();
        return UninitializeImpl();
    }

protected:
    // `package` names the module's resource package ("x.krf"), or null when it has none.
    KOMSerializerModule(KOSRoot* root, const char16_t* name, const char16_t* description, const char16_t* package)
        : KDKModuleObject(root, nullptr), m_name(name), m_description(description), m_package(package)
    {
        Setup(0, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_MULTIMEDIA);
    }
    ~KOMSerializerModule() override = default;

    // The module's serializer (with its one reference), or null when it cannot be made.
    virtual KOMSerializer* CreateSerializer(KOMObjectFactory* factory) = 0;
    // Lets go of what CreateSerializer took beyond the factory (after the serializer went).
    virtual void ReleaseServices() {}

    // A service of the core's root, or null.
    template <class T>
    static KDKPtr<T> Service(const GUID& id)
    {
        KDKPtr<KOSInterface> held;
        KDKPtr<T> typed;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.IsValid())
            held->QueryInterface(&id, reinterpret_cast<void**>(&typed));
        return typed;
    }

private:
    static bool NewString(const char16_t* text, KOSString** out)
    {
        *out = nullptr;
        return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text, out);
    }

    const char16_t* const m_name;
    const char16_t* const m_description;
    const char16_t* const m_package;
    KDKPtr<KOMObjectFactory> m_factory;
    KDKPtr<KOMSerializerManager> m_manager;
    KDKPtr<KOMSerializer> m_serializer;
};
