// The document serializer module in a core started the way a program starts it: activated with
// the object model, it files its five serializers and runs the converter while the core runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"

namespace {

TEST(DocumentSerializerModule, FilesItsSerializersWithTheObjectModel)
{
    // No scheduler answers here: the printer's set-up is skipped and Initialize goes on.
    EnvGuard server("CUPS_SERVER", ::testing::TempDir() + "/no-cups-here.sock");
    HeadlessTestCore core;
    core.Start("printimport", 56100, {"paintkit.so", "mediakit.so", "docmodel.so", "printimport.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer}, [](TemporaryInstall& install) {
                   std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/system/printimport",
                                         install.Install() + "/system/printimport",
                                         std::filesystem::copy_options::recursive);
               });
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    const struct {
        const char16_t* extension;
        const char16_t* description;
        uint32_t capabilities;
    } formats[] = {{u"doc", u"Word (doc)", 1},
                   {u"docx", u"Word (docx)", 1},
                   {u"ppt", u"Power Point (ppt)", 1},
                   {u"pptx", u"Power Point (pptx)", 1},
                   {u"pdf", u"Acrobat (pdf)", 7}};
    for (const auto& f : formats) {
        KDKPtr<KOMSerializer> serializer;
        ASSERT_TRUE(manager->GetSerializer(f.extension, &serializer)) << kpl::ToUtf8(f.extension);
        KDKPtr<KOSString> description;
        ASSERT_TRUE(serializer->GetDescription(&description));
        EXPECT_EQ(std::u16string(description->GetBuffer()), f.description);
        EXPECT_EQ(serializer->GetCapabilities(), f.capabilities);
    }

    // The converter runs: a file that is not there fails at once, without printing.
    KDKPtr<KOMSerializer> pdf;
    ASSERT_TRUE(manager->GetSerializer(u"pdf", &pdf));
    const std::string missing = core.install->Install() + "/absent.pdf";
    EXPECT_EQ(pdf->Load(nullptr, kpl::FromUtf8(missing).c_str(), nullptr, nullptr, 0), 6u);
    pdf.Release();
    manager.Release();
    core.Stop();
}

}  // namespace
