// The dialogs' tests run on the document manager's test set-up (a host window on the headless
// display whose thread is the test's) and drive the real dialogs with EditorDialogDriver.
#pragma once

#include <filesystem>
#include <string>

#include "../documents/DocumentTest.h"
#include "EditorDialogDriver.h"
#include "kos/KOSResource.h"
#include "kpl/text.h"
#include "kws/KWSWindowTable.h"

class DialogsTest : public DocumentTest {
protected:
    // Runs `what` with the module's window table replaced by one that has none of the dialogs'
    // layouts.
    static void WithoutLayouts(const std::function<void()>& what)
    {
        KDKPtr<KOSResource> package;
        ASSERT_TRUE(KDKResourceFactory->OpenResource(kpl::FromUtf8(KAVRA_DIALOGS_NO_LAYOUTS).c_str(),
                                                     KOS_RESOURCE_DOCUMENT, &package));
        KDKPtr<KOSResourceProperty> property;
        ASSERT_TRUE(package->GetProperty(KOS_RESOURCE_WINDOWTABLE, &property));
        KDKPtr<KWSWindowTable> other;
        ASSERT_TRUE(property->QueryInterface(&IID_KWSWindowTable, reinterpret_cast<void**>(&other)));
        const KDKPtr<KWSWindowTable> own = KDKWindowTable;
        KDKWindowTable = other.Get();
        what();
        KDKWindowTable = own.Get();
    }
};
