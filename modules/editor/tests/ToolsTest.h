// A fixture with fresh editor tools over an empty settings hive and the object model's factory in
// the module's state, with helpers to read the tools' registry values and the events they cast.
#pragma once

#include <optional>

#include "EditorTest.h"
#include "KOMEditorToolsImpl.h"
#include "SourceTap.h"
#include "kdk/KDKSettings.h"
#include "kom/KOMObjectFactory.h"

class ToolsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        hives.emplace("editor-tools");
        KOSInterface* service = nullptr;
        ASSERT_TRUE(editorCore.root->GetService(&IID_KOMObjectFactory, &service));
        KDKPtr<KOSInterface> held;
        held.Attach(service);
        ASSERT_TRUE(service->QueryInterface(&IID_KOMObjectFactory,
                                            reinterpret_cast<void**>(&KOMEditorModule().objectFactory)));
        tools.Attach(KOMEditorToolsImpl::Create());
        ASSERT_TRUE(tools.IsValid());
        ASSERT_TRUE(tools->GetEventSource(&source));
    }
    void TearDown() override
    {
        source.Release();
        tools.Release();
        EditorTest::TearDown();
        hives.reset();
    }

    // The 4-byte value `name` under Tools\<subKey>; nullopt when missing.
    template <class T>
    static std::optional<T> Stored(const char16_t* subKey, const char16_t* name)
    {
        KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, u"Tools");
        T value{};
        if (!key.IsValid() || !key->OpenChild(subKey) || !KDKGetSettingValue(key, name, value)) return std::nullopt;
        return value;
    }
    KOM_PEN_INFO Info(uint32_t tool)
    {
        KOM_PEN_INFO info;
        EXPECT_TRUE(tools->GetToolInfo(tool, &info)) << std::hex << tool;
        return info;
    }
    // The code of a tools event.
    static uint32_t ToolsCode(uint32_t code) { return (KOMEventType(KOM_EVENT_EDITOR_TOOLS) & 0xFFF) << 16 | code; }

    std::optional<TemporaryHives> hives;
    KDKPtr<KOMEditorToolsImpl> tools;
    KDKPtr<KOSEventSource> source;
};
