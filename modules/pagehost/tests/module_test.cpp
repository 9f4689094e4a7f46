// The module object as the loader sees it, and what Initialize needs.
#include "PageHostTest.h"

using namespace pagehost_test;

namespace {

std::vector<GUID> IdsOf(KOSList* list)
{
    std::vector<GUID> ids;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return ids;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        items->GetNextElement(&item);
        auto* data = static_cast<KOSData*>(item);
        if (data != nullptr && data->GetSize() == sizeof(GUID)) ids.push_back(*static_cast<const GUID*>(data->GetBuffer()));
    }
    return ids;
}

bool Holds(const std::vector<GUID>& ids, const GUID& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::u16string TextOf(KOSString* text) { return text != nullptr ? std::u16string(text->GetBuffer()) : u""; }

class PageHostModule : public PageHost {};

TEST_F(PageHostModule, NamesItsInterfacesAndProvidesNone)
{
    module = new KOSModuleImpl(overlay.Get());
    KDKPtr<KOSString> name, description;
    ASSERT_TRUE(module->GetName(&name));
    ASSERT_TRUE(module->GetDescription(&description));
    EXPECT_EQ(TextOf(name.Get()), u"Notebook Application Service");
    EXPECT_EQ(TextOf(description.Get()), u"This module provides the options for the nootbook application.");

    KDKPtr<KOSList> required, optional, provided;
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 1));
    ASSERT_TRUE(module->GetOptionalInterfaces(&optional, 1));
    ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 1));
    const std::vector<GUID> needs = IdsOf(required.Get());
    const std::vector<GUID> takes = IdsOf(optional.Get());
    ASSERT_GE(needs.size(), 2u);
    EXPECT_EQ(needs[needs.size() - 2], IID_KOMSettingsManager);
    EXPECT_EQ(needs.back(), IID_KOMDeviceManager);
    EXPECT_TRUE(Holds(needs, IID_KDKHelpService));
    EXPECT_TRUE(Holds(needs, IID_KWSWindowSystem));
    EXPECT_FALSE(Holds(needs, IID_KCSDeviceManager)) << "the device system is tolerated";
    EXPECT_TRUE(Holds(takes, IID_KCSDeviceManager));
    ASSERT_FALSE(takes.empty());
    EXPECT_EQ(takes.back(), IID_KCMComponentManager);
    EXPECT_TRUE(IdsOf(provided.Get()).empty());

    // A module of the system process: the loader there takes it without being asked for an id.
    KDKPtr<KOSList> wanted;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&wanted));
    ASSERT_TRUE(KDKAppendInterfaceId(wanted.Get(), KOS_SYSTEM_PROCESS_MODULE_ID));
    EXPECT_TRUE(module->ProvidesAnyOf(wanted.Get(), 1));
    module->Release();
    module = nullptr;
}

TEST_F(PageHostModule, InitializeNeedsTheEditorsSettingsAndDeviceManagersAndTheHelpService)
{
    const GUID* needed[] = {&IID_KOMSettingsManager, &IID_KOMDeviceManager, &IID_KDKHelpService};
    for (const GUID* id : needed) {
        overlay->Set(*id, nullptr);
        module = new KOSModuleImpl(overlay.Get());
        EXPECT_FALSE(module->Initialize());
        EXPECT_FALSE(KSAPageHost().settings.IsValid());
        EXPECT_FALSE(KSAPageHost().editorDevices.IsValid());
        module->Release();
        module = nullptr;
        ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
        overlay->Set(IID_KOMSettingsManager, settings.Get());
        overlay->Set(IID_KOMDeviceManager, editorDevices.Get());
        overlay->Set(IID_KDKHelpService, help.Get());
    }
    // Without the device system the page still works, watching nothing.
    overlay->Set(IID_KCSDeviceManager, nullptr);
    StartModule();
    EXPECT_TRUE(Box(u"CHECK_BOX_TRASHCAN").IsValid());
}

} // namespace
