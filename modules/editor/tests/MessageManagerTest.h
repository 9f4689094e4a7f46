// A fixture with the editor's settings manager, editor tools and device manager in the module's
// state and a message manager over a fake message object; the registry is the temporary
// install's, emptied of the editor's keys before each test.
#pragma once

#include <set>

#include "EditorTest.h"
#include "FakeDocumentManager.h"
#include "FakeMessageObject.h"
#include "KOMDeviceManagerImpl.h"
#include "KOMEditorToolsImpl.h"
#include "KOMMessageManagerImpl.h"
#include "KOMSettingsManagerImpl.h"
#include "kos/KOSRegistry.h"

class MessageManagerTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        KDKPtr<KOSRegistry> applications;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &applications));
        ASSERT_TRUE(applications->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u""));
        applications->DeleteKey(u"Notebook", true);
        applications->DeleteKey(u"Tools", true);
        KOMEditorState& state = KOMEditorModule();
        state.settingsManager.Attach(KOMSettingsManagerImpl::Create());
        state.editorTools.Attach(KOMEditorToolsImpl::Create());
        state.deviceManager.Attach(KOMDeviceManagerImpl::Create());
        running.insert(KDKSystem->GetProcessId());
    }
    void TearDown() override
    {
        KOMEditorModule().messageManager.Release();
        EditorTest::TearDown();
    }

    // Makes the process's message manager (kind 0 host, 1 client) over a fake object.
    KOMMessageManagerImpl* Make(uint32_t kind)
    {
        KOMEditorModule().messageManager.Release();
        KOMEditorModule().messageManager.Attach(KOMMessageManagerImpl::Create(kind, &factory));
        KOMMessageManagerImpl* manager = KOMEditorModule().messageManager.Get();
        if (manager != nullptr) manager->processRunning = [this](uint32_t pid) { return running.count(pid) != 0; };
        return manager;
    }
    FakeMessageObject* Object() const { return factory.object; }
    KOMSettingsManagerImpl* Settings() const
    {
        return static_cast<KOMSettingsManagerImpl*>(KOMEditorModule().settingsManager.Get());
    }
    KOMEditorTools* Tools() const { return KOMEditorModule().editorTools.Get(); }

    // Writes a value of the editor's registry key.
    static void Store(const char16_t* name, const std::vector<uint8_t>& bytes)
    {
        KDKPtr<KOSRegistry> key;
        ASSERT_TRUE(KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &key));
        ASSERT_TRUE(key->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u"Notebook"));
        KDKPtr<KOSData> data;
        ASSERT_TRUE(KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), true, &data));
        key->SetValue(name, data.Get());
    }
    // A value of the editor's registry key; empty when absent.
    static std::vector<uint8_t> Stored(const char16_t* name)
    {
        KDKPtr<KOSRegistry> key;
        KDKPtr<KOSObject> value;
        KDKPtr<KOSData> data;
        if (!KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &key) ||
            !key->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"Notebook") || !key->GetValue(name, &value) ||
            !value.IsValid() || !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
            return {};
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        return std::vector<uint8_t>(bytes, bytes + data->GetSize());
    }

    FakeMessageFactory factory;
    std::set<uint32_t> running;
};
