// Installing the extension package with LibreOffice's own unopkg into a private profile and a
// private shared cache: per user after "user" (in any case), for every user otherwise, once only
// however often it is installed, and gone after the removal. unopkg refuses per-user work as
// root, so as root each run drops to the "nobody" user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "KVMPackageInstall.h"
#include "KVMRegistrationRepair.h"
#include "kpl/handle.h"
#include "kpl/process.h"

namespace {

class PackageInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("slideaddin-profile-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "home");
        chmod(folder.c_str(), 0777);
        chmod((folder / "home").c_str(), 0777);
        const std::string wrapper = (folder / "unopkg").string();
        std::ofstream script(wrapper);
        script << "#!/bin/sh\n"
               << "if [ \"$(id -u)\" = 0 ]; then\n"
               << "  exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME='" << (folder / "home").string()
               << "' /usr/bin/unopkg \"$@\"\n"
               << "fi\n"
               << "exec env HOME='" << (folder / "home").string() << "' /usr/bin/unopkg \"$@\"\n";
        script.close();
        chmod(wrapper.c_str(), 0755);
        unopkg.program = wrapper;
        unopkg.options = {"-env:UserInstallation=file://" + (folder / "user").string(),
                          "-env:UNO_SHARED_PACKAGES_CACHE=file://" + (folder / "shared").string()};
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static size_t Count(const std::vector<std::string>& identifiers)
    {
        return static_cast<size_t>(std::count(identifiers.begin(), identifiers.end(), KVM_PACKAGE_IDENTIFIER));
    }

    std::filesystem::path folder;
    KVMUnopkg unopkg;
    const std::string package = std::string(KAVRA_STAGE_DIR) + "/system/slideaddin.oxt";
};

} // namespace

TEST(PackageCommandLine, OnlyTheWholeWordUserSelectsPerUser)
{
    for (const char16_t* line : {u"user", u"USER", u"User"}) EXPECT_TRUE(KVMIsPerUserCommandLine(line));
    for (const char16_t* line : {u"users", u"use", u"", u" user", u"userX"}) EXPECT_FALSE(KVMIsPerUserCommandLine(line));
}

TEST_F(PackageInstall, PerUserOnceAndRemovedAfterAnInstallForEveryUser)
{
    ASSERT_TRUE(std::filesystem::exists(package));
    // "users" is no per-user command line: the package goes to the shared extensions.
    ASSERT_EQ(KVMDllInstall(true, u"users", unopkg, package), KVM_S_OK);
    EXPECT_FALSE(KVMRegistersPerUser());
    EXPECT_EQ(Count(KVMListPackages(unopkg, true)), 1u);
    EXPECT_EQ(Count(KVMListPackages(unopkg, false)), 0u);
    // A component of both kinds at once is refused by the office: the shared one goes first.
    ASSERT_EQ(KVMDllInstall(false, u"users", unopkg, package), KVM_S_OK);
    EXPECT_EQ(Count(KVMListPackages(unopkg, true)), 0u);
    // The per-user half runs on a profile of its own: a profile keeps a mirror of the extensions
    // for every user, which after a removal from the test's private cache could still name the
    // removed package, and unopkg then failed to bind it (in about a third of the runs).
    unopkg.options[0] = "-env:UserInstallation=file://" + (folder / "user-only").string();

    ASSERT_EQ(KVMDllInstall(true, u"USER", unopkg, package), KVM_S_OK);
    EXPECT_TRUE(KVMRegistersPerUser());
    EXPECT_EQ(Count(KVMListPackages(unopkg, false)), 1u);
    ASSERT_EQ(KVMDllInstall(true, u"user", unopkg, package), KVM_S_OK);
    EXPECT_EQ(Count(KVMListPackages(unopkg, false)), 1u) << "installing twice leaves one entry";

    ASSERT_EQ(KVMDllInstall(false, u"user", unopkg, package), KVM_S_OK);
    EXPECT_EQ(Count(KVMListPackages(unopkg, false)), 0u);
    // A package that is not there cannot be installed, and its failure leaves nothing behind.
    EXPECT_EQ(KVMDllInstall(true, u"user", unopkg, package + ".missing"), KVM_E_FAIL);
    EXPECT_EQ(Count(KVMListPackages(unopkg, false)), 0u);
}

// An office started without a user interface (a document conversion, as the suite's own Word and
// PowerPoint import runs one) with the add-in installed converts as it would without it: the
// add-in starts nothing there.
TEST_F(PackageInstall, AHeadlessConversionIsUntouchedByTheAddin)
{
    ASSERT_EQ(KVMDllInstall(true, u"user", unopkg, package), KVM_S_OK);
    ASSERT_EQ(Count(KVMListPackages(unopkg, false)), 1u);
    const std::filesystem::path text = folder / "home" / "note.txt";
    std::ofstream(text) << "A note\n";
    chmod(text.c_str(), 0666);
    // A presentation too: the add-in follows presentations' documents where it runs.
    const std::filesystem::path slides = folder / "home" / "slides.fodp";
    std::ofstream(slides) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body><office:presentation><draw:page draw:name="One"/></office:presentation></office:body>
</office:document>
)";
    chmod(slides.c_str(), 0666);
    // The conversion runs as the profile's owner, like unopkg above.
    const std::string script = (folder / "convert").string();
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "run() { if [ \"$(id -u)\" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"; "
        << "else \"$@\"; fi; }\n"
        << "run env HOME='" << (folder / "home").string() << "' soffice '" << unopkg.options[0] << "' '"
        << unopkg.options[1] << "' --headless --convert-to pdf --outdir '" << (folder / "home").string() << "' '"
        << text.string() << "' '" << slides.string() << "'\n";
    out.close();
    chmod(script.c_str(), 0755);
    kpl::HANDLE process = kpl::SpawnProcess(script, {});
    ASSERT_NE(process, nullptr);
    const uint32_t waited = kpl::WaitForSingleObject(process, 120000);
    if (waited != kpl::WAIT_OBJECT_0) kpl::TerminateProcess(process, 1);
    uint32_t code = 1;
    kpl::GetExitCodeProcess(process, &code);
    kpl::CloseHandle(process);
    EXPECT_EQ(waited, kpl::WAIT_OBJECT_0) << "the conversion did not end within 2 minutes";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(std::filesystem::exists(folder / "home" / "note.pdf")) << "the text was not converted";
    EXPECT_TRUE(std::filesystem::exists(folder / "home" / "slides.pdf")) << "the presentation was not converted";
}
