// Descriptors read into components: versions, install states, the implementation that fits a
// system, dependencies, package properties, sizes and descriptor files.
#include <filesystem>
#include <fstream>

#include "ModelTest.h"

namespace {

TEST_F(ModelTest, VersionTexts)
{
    struct Case {
        const char16_t* text;
        KCM_VERSION expected; // major, minor, build, extra
    } const cases[] = {
        {u"3,1,7,250", {3, 1, 250, 7}},
        {u"4", {4, 0, 0, 0}},
        {u"abc", {0, 0, 0, 0}},
        {u"2,x,5,6", {2, 0, 0, 0}},
        {u"1, 2,3,4", {1, 2, 4, 3}},
        {u"99999999999,1,0,0", {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const KCM_VERSION v = KCMParseVersion(c.text);
        EXPECT_EQ(v.major, c.expected.major) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(v.minor, c.expected.minor);
        EXPECT_EQ(v.build, c.expected.build);
        EXPECT_EQ(v.extra, c.expected.extra);
    }
    const KCM_VERSION v = KCMParseVersion(u"3,1,7,250");
    EXPECT_GT(KCMCompareVersions(v, KCMParseVersion(u"3,1,9,249")), 0);
    EXPECT_EQ(KCMCompareVersions(v, KCMParseVersion(u"3,1,0,250")), 0);
    EXPECT_LT(KCMCompareVersions(v, KCMParseVersion(u"3,2,0,0")), 0);

    // GetVersion answers the record of the VERSION attribute.
    KDKPtr<KCMComponentImpl> component = Component(Package(u"A", u"3,1,7,250"));
    ASSERT_TRUE(component.IsValid());
    KCM_VERSION read{};
    EXPECT_EQ(component->GetVersion(&read), &read);
    EXPECT_EQ(read.build, 250u);
    EXPECT_EQ(read.extra, 7u);
}

TEST_F(ModelTest, InstallStateAgainstKnownComponents)
{
    KDKPtr<KCMComponentImpl> installed = Component(Package(u"Suite", u"2,0,0,5"), nullptr, KCM_STATE_INSTALLED);
    KDKPtr<KCMComponentImpl> available = Component(Package(u"Other", u"1,0,0,0"), nullptr, KCM_STATE_AVAILABLE);
    ASSERT_EQ(installed->GetInstallState(), KCM_STATE_INSTALLED);
    KDKPtr<KOSList> known = List({installed.Get(), available.Get()});
    struct Case {
        const char16_t* name;
        const char16_t* version;
        uint32_t state;
    } const cases[] = {
        {u"Suite", u"2,1,0,0", KCM_STATE_UPDATE},
        {u"Suite", u"3,0,0,0", KCM_STATE_AVAILABLE},
        {u"Suite", u"2,0,0,5", KCM_STATE_INSTALLED}, // equal: the default (installed here)
        {u"Suite", u"1,9,0,0", KCM_STATE_INSTALLED},
        {u"suite", u"2,1,0,0", KCM_STATE_INSTALLED}, // names compare exactly
        {u"Other", u"1,1,0,0", KCM_STATE_AVAILABLE}, // newer than one only available
    };
    for (const Case& c : cases) {
        KDKPtr<KCMComponentImpl> offer = Component(Package(c.name, c.version), known.Get(), KCM_STATE_INSTALLED);
        ASSERT_TRUE(offer.IsValid());
        EXPECT_EQ(offer->GetInstallState(), c.state);
    }
    // No known components: the default.
    KDKPtr<KOSList> empty = List({});
    EXPECT_EQ(Component(Package(u"Suite", u"9,0,0,0"), empty.Get(), KCM_STATE_UPDATE)->GetInstallState(), KCM_STATE_UPDATE);
}

TEST_F(ModelTest, ImplementationThatFitsTheSystem)
{
    const KCM_PLATFORM linux64{KCM_OS_LINUX, KCM_PROCESSOR_X64, {6, 1, 0, 0}};
    const KCM_PLATFORM linux32{KCM_OS_LINUX, KCM_PROCESSOR_X86, {6, 1, 0, 0}};
    struct Case {
        const char* what;
        const char16_t* implementation;
        KCM_PLATFORM platform;
        bool fits;
    } const cases[] = {
        {"x86 only on x64", u"<PROCESSOR VALUE=\"x86\"/><OS VALUE=\"Linux\"><OSVERSION VALUE=\"5,10,0,0\"/></OS>", linux64, false},
        {"x86 on x86", u"<PROCESSOR VALUE=\"x86\"/><OS VALUE=\"Linux\"><OSVERSION VALUE=\"5,10,0,0\"/></OS>", linux32, true},
        {"x86 or x64", u"<PROCESSOR VALUE=\"x86\"/><PROCESSOR VALUE=\"x64\"/><OS VALUE=\"Linux\"><OSVERSION VALUE=\"5,10,0,0\"/></OS>", linux64, true},
        {"no processor", u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"5,10,0,0\"/></OS>", linux64, true},
        {"Linux without OSVERSION", u"<OS VALUE=\"Linux\"/>", linux64, false},
        {"no OS", u"", linux64, false},
        {"newer kernel wanted", u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"6,2,0,0\"/></OS>", linux64, false},
        {"build at least the fourth number", u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"6,1,9,0\"/></OS>", linux64, true},
        {"build below the fourth number", u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"6,1,0,1\"/></OS>", linux64, false},
        {"second version text fits", u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"7,0,0,0\"/><OSVERSION VALUE=\"6,0,0,0\"/></OS>", linux64, true},
        {"Windows only", u"<OS VALUE=\"WinNT\"><OSVERSION VALUE=\"5,1,0,2600\"/></OS>", linux64, false},
        {"unknown OS name", u"<OS VALUE=\"Win7\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>", linux64, false},
    };
    for (const Case& c : cases) {
        KDKPtr<KCMComponentImpl> component =
            Component(Package(u"A", u"1,0,0,0", std::u16string(u"<IMPLEMENTATION>") + c.implementation + u"</IMPLEMENTATION>"));
        ASSERT_TRUE(component.IsValid()) << c.what;
        EXPECT_EQ(component->FindImplementation(c.platform) != nullptr, c.fits) << c.what;
    }

    // The first fitting implementation in file order is the one.
    KDKPtr<KCMComponentImpl> two = Component(Package(
        u"A", u"1,0,0,0",
        u"<IMPLEMENTATION><IMPLTYPE VALUE=\"win\"/><OS VALUE=\"WinNT\"><OSVERSION VALUE=\"0,0,0,0\"/></OS></IMPLEMENTATION>"
        u"<IMPLEMENTATION><IMPLTYPE VALUE=\"a\"/><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS></IMPLEMENTATION>"
        u"<IMPLEMENTATION><IMPLTYPE VALUE=\"b\"/><OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS></IMPLEMENTATION>"));
    KDKPtr<KOSString> type;
    ASSERT_NE(two->FindImplementation(linux64), nullptr);
    two->FindImplementation(linux64)->GetImplementationType(&type);
    EXPECT_EQ(Text(type.Get()), u"a");
    KDKPtr<KOSList> all;
    ASSERT_TRUE(two->GetImplementations(&all, true));
    EXPECT_EQ(all->GetCount(), 3u);
}

TEST_F(ModelTest, RunningSystemIsLinuxAtTheKernelVersion)
{
    const KCM_PLATFORM platform = KCMRunningPlatform();
    KOS_VERSION kernel{};
    KDKSystem->GetOSVersion(&kernel);
    EXPECT_EQ(platform.os, KCM_OS_LINUX);
    EXPECT_EQ(platform.version.major, kernel.major);
    EXPECT_EQ(platform.version.minor, kernel.minor);
#if defined(__x86_64__)
    EXPECT_EQ(platform.processor, KCM_PROCESSOR_X64);
#endif
    KDKPtr<KCMComponentImpl> fits = Component(Package(
        u"A", u"1,0,0,0", u"<IMPLEMENTATION><OS VALUE=\"Linux\"><OSVERSION VALUE=\"2,0,0,0\"/></OS></IMPLEMENTATION>"));
    KDKPtr<KCMComponentImpl> none = Component(Package(
        u"A", u"1,0,0,0", u"<IMPLEMENTATION><OS VALUE=\"MacOSX\"><OSVERSION VALUE=\"0,0,0,0\"/></OS></IMPLEMENTATION>"));
    KDKPtr<KCMImplementation> implementation;
    EXPECT_TRUE(fits->HasImplementation());
    EXPECT_TRUE(fits->GetImplementation(&implementation));
    EXPECT_TRUE(implementation.IsValid());
    EXPECT_FALSE(none->HasImplementation());
    EXPECT_FALSE(none->GetImplementation(&implementation));
    EXPECT_FALSE(implementation.IsValid());
}

TEST_F(ModelTest, ImplementationFields)
{
    KDKPtr<KCMComponentImpl> component = Component(Package(
        u"A", u"1,0,0,0",
        u"<IMPLEMENTATION><OS VALUE=\"Win7\"><OSVERSION VALUE=\"6,1,0,0\"/></OS>"
        u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"5,10,0,0\"/><OSVERSION VALUE=\"6,0,0,0\"/></OS>"
        u"<LANGUAGE VALUE=\"en\"/><LANGUAGE VALUE=\"de\"/><IMPLTYPE VALUE=\"one\"/><IMPLTYPE VALUE=\"two\"/>"
        u"<CODEBASE HREF=\"http://a/x.zip\"/><CODEBASE HREF=\"http://b/x.zip\"/>"
        u"<MEMSIZE VALUE=\"  42abc\"/><DISKSIZE VALUE=\"99999999999\"/>"
        u"<DEPENDENCY ACTION=\"group\"/><DEPENDENCY ACTION=\"GROUP\"/><DEPENDENCY ACTION=\"INSTALL\"/><DEPENDENCY/>"
        u"</IMPLEMENTATION>"));
    KDKPtr<KOSList> list;
    ASSERT_TRUE(component->GetImplementations(&list, true));
    auto implementations = Items<KCMImplementation>(list.Get(), IID_KCMImplementation);
    ASSERT_EQ(implementations.size(), 1u);
    KCMImplementation* implementation = implementations[0].Get();

    ASSERT_TRUE(implementation->GetOperatingSystems(&list, true));
    EXPECT_EQ(Strings(list.Get()), (std::vector<std::u16string>{u"", u"Linux"}));
    ASSERT_TRUE(implementation->GetOSVersions(u"Linux", &list, true));
    EXPECT_EQ(Strings(list.Get()), (std::vector<std::u16string>{u"5,10,0,0", u"6,0,0,0"}));
    ASSERT_TRUE(implementation->GetOSVersions(u"Win7", &list, true));
    EXPECT_EQ(list->GetCount(), 0u);
    ASSERT_TRUE(implementation->GetOSVersions(u"", &list, true));
    EXPECT_EQ(list->GetCount(), 0u);
    ASSERT_TRUE(implementation->GetLanguages(&list, true));
    EXPECT_EQ(Strings(list.Get()), (std::vector<std::u16string>{u"en", u"de"}));
    ASSERT_TRUE(implementation->GetCodeBases(&list, true));
    EXPECT_EQ(Strings(list.Get()), (std::vector<std::u16string>{u"http://a/x.zip", u"http://b/x.zip"}));
    KDKPtr<KOSString> type;
    implementation->GetImplementationType(&type);
    EXPECT_EQ(Text(type.Get()), u"two");
    EXPECT_EQ(implementation->GetMemorySize(), 42);
    EXPECT_EQ(implementation->GetDiskSize(), 0); // beyond 32 bits

    ASSERT_TRUE(implementation->GetDependencies(&list, true));
    std::vector<uint32_t> actions;
    for (const auto& d : Items<KCMDependency>(list.Get(), IID_KCMDependency)) actions.push_back(d->GetAction());
    EXPECT_EQ(actions, (std::vector<uint32_t>{KCM_ACTION_NONE, KCM_ACTION_GROUP, KCM_ACTION_INSTALL, KCM_ACTION_NONE}));
}

TEST_F(ModelTest, SizesAsDecimalNumbers)
{
    struct Case {
        const char16_t* text;
        int32_t value;
    } const cases[] = {
        {u"1024", 1024}, {u"-5", -5}, {u"2147483647", 2147483647}, {u"2147483648", 0}, {u"-2147483648", -2147483647 - 1},
        {u"99999999999", 0}, {u"", 0}, {u"x12", 0}, {u"12x", 12},
    };
    for (const Case& c : cases) EXPECT_EQ(KCMParseSize(c.text), c.value);
    // Only the first 255 characters are read: 254 blanks and "12" read 1.
    EXPECT_EQ(KCMParseSize(std::u16string(254, u' ') + u"12"), 1);
}

TEST_F(ModelTest, TextsAndPackageInfo)
{
    KDKPtr<KCMComponentImpl> component = Component(Package(
        u"Suite", u"1,0,0,0",
        u"<TITLE>First</TITLE><TITLE>Suite</TITLE><ABSTRACT><![CDATA[(KavraSuite 5) all]]></ABSTRACT>"
        u"<WEBPAGE><b>x</b></WEBPAGE>"
        u"<PKGINFO><E KEY=\"old\" VALUE=\"1\"/></PKGINFO>"
        u"<PKGINFO><E KEY=\"a\" VALUE=\"1\"/><E KEY=\"b\"/><E VALUE=\"2\"/><!-- c --><E KEY=\"c\" VALUE=\"\"/></PKGINFO>"));
    ASSERT_TRUE(component.IsValid());
    KDKPtr<KOSString> text;
    component->GetTitle(&text);
    EXPECT_EQ(Text(text.Get()), u"Suite");
    component->GetAbstract(&text);
    EXPECT_EQ(Text(text.Get()), u"(KavraSuite 5) all");
    component->GetWebPage(&text); // the first child is an element, not text
    EXPECT_EQ(Text(text.Get()), u"");
    component->GetFilePath(&text);
    EXPECT_EQ(Text(text.Get()), u"");

    EXPECT_TRUE(component->GetPackageInfo(u"a", &text));
    EXPECT_EQ(Text(text.Get()), u"1");
    EXPECT_TRUE(component->GetPackageInfo(u"c", &text));
    EXPECT_EQ(Text(text.Get()), u"");
    for (const char16_t* absent : {u"b", u"old", u"A", u"zz"}) {
        KOSString* raw = reinterpret_cast<KOSString*>(0x1);
        EXPECT_FALSE(component->GetPackageInfo(absent, &raw));
        EXPECT_EQ(raw, nullptr);
    }
}

TEST_F(ModelTest, ComponentsThatAreNone)
{
    EXPECT_FALSE(Component(u"<PACKAGE NAME=\"A\" VERSION=\"1\"/>").IsValid());
    EXPECT_FALSE(Component(u"<SOFTPKG NAME=\"A\"/>").IsValid());
    EXPECT_FALSE(Component(u"<SOFTPKG VERSION=\"1\"/>").IsValid());
    EXPECT_TRUE(Component(u"<SOFTPKG NAME=\"\" VERSION=\"\"/>").IsValid());
}

TEST_F(ModelTest, DependencyResolution)
{
    const std::u16string fits = u"<OS VALUE=\"Linux\"><OSVERSION VALUE=\"0,0,0,0\"/></OS>";
    const std::u16string body = u"<IMPLEMENTATION>" + fits +
                                u"<DEPENDENCY ACTION=\"GROUP\"><SOFTPKG NAME=\"Core\" VERSION=\"2,0,0,0\"/>"
                                u"<SOFTPKG NAME=\"Bad\"/><SOFTPKG NAME=\"Tools\" VERSION=\"1,0,0,0\"/></DEPENDENCY>"
                                u"</IMPLEMENTATION>";
    auto dependencyOf = [](KCMComponentImpl* component) {
        KDKPtr<KOSList> list;
        component->FindImplementation(KCMRunningPlatform())->GetDependencies(&list, true);
        KOSInterface* item = nullptr;
        list->GetHead(&item);
        return KDKPtr<KCMDependencyImpl>(static_cast<KCMDependencyImpl*>(static_cast<KCMDependency*>(item)));
    };

    // Installed: the GROUP dependency is not resolved; its pending list is emptied.
    KDKPtr<KCMComponentImpl> installed = Component(Package(u"Suite", u"1,0,0,0", body), nullptr, KCM_STATE_INSTALLED);
    KDKPtr<KCMDependencyImpl> dependency = dependencyOf(installed.Get());
    EXPECT_EQ(dependency->GetPendingCount(), 2u); // the SOFTPKG without VERSION is dropped
    EXPECT_TRUE(KCMResolveDependencies(installed.Get(), nullptr));
    EXPECT_EQ(dependency->GetPendingCount(), 0u);

    // Offered: resolved against the list; a missing component fails and keeps what is left.
    KDKPtr<KCMComponentImpl> core1 = Component(Package(u"Core", u"1,9,0,0"));
    KDKPtr<KCMComponentImpl> core2 = Component(Package(u"Core", u"2,0,0,1"));
    KDKPtr<KCMComponentImpl> tools = Component(Package(u"Tools", u"1,0,0,0"));
    KDKPtr<KCMComponentImpl> offer = Component(Package(u"Suite", u"1,1,0,0", body));
    dependency = dependencyOf(offer.Get());
    KDKPtr<KOSList> partial = List({core1.Get(), core2.Get()});
    EXPECT_FALSE(KCMResolveDependencies(offer.Get(), partial.Get()));
    EXPECT_FALSE(offer->dependenciesResolved);
    EXPECT_EQ(dependency->GetPendingCount(), 1u);
    KDKPtr<KOSList> resolved;
    dependency->GetComponents(&resolved, true);
    EXPECT_EQ(resolved->GetCount(), 1u);

    KDKPtr<KOSList> all = List({tools.Get()});
    EXPECT_TRUE(KCMResolveDependencies(offer.Get(), all.Get()));
    EXPECT_TRUE(offer->dependenciesResolved);
    EXPECT_EQ(dependency->GetPendingCount(), 0u);
    dependency->GetComponents(&resolved, true);
    auto components = Items<KCMComponent>(resolved.Get(), IID_KCMComponent);
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].Get(), static_cast<KCMComponent*>(tools.Get()));
}

TEST_F(ModelTest, NewestOfAName)
{
    KDKPtr<KCMComponentImpl> a1 = Component(Package(u"A", u"1,0,0,0"));
    KDKPtr<KCMComponentImpl> a3 = Component(Package(u"A", u"1,3,0,0"));
    KDKPtr<KCMComponentImpl> a2 = Component(Package(u"A", u"1,2,0,0"));
    KDKPtr<KCMComponentImpl> b9 = Component(Package(u"B", u"9,0,0,0"));
    KDKPtr<KOSList> list = List({a1.Get(), a3.Get(), a2.Get(), b9.Get()});
    KDKPtr<KCMComponent> newest;
    newest.Attach(KCMFindNewestComponent(a1.Get(), list.Get()));
    EXPECT_EQ(newest.Get(), static_cast<KCMComponent*>(a3.Get()));
    KDKPtr<KCMComponentImpl> a5 = Component(Package(u"A", u"1,5,0,0"));
    newest.Attach(KCMFindNewestComponent(a5.Get(), list.Get()));
    EXPECT_FALSE(newest.IsValid());
}

TEST_F(ModelTest, DescriptorFiles)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kcd_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / name) << text;
        const std::string path = (folder / name).string();
        return std::u16string(path.begin(), path.end());
    };
    const std::u16string good = write("good.kcd", "<?xml version=\"1.0\"?>\n<SOFTPKG NAME=\"Suite\" VERSION=\"5,0,0,1\">"
                                                  "<TITLE>Suite</TITLE></SOFTPKG>");
    const std::u16string other = write("other.kcd", "<PACKAGE NAME=\"Suite\" VERSION=\"5\"/>");
    const std::u16string broken = write("broken.kcd", "<SOFTPKG NAME=\"Suite\" VERSION=\"5\">");
    KDKPtr<KCMComponentImpl> component;
    component.Attach(KCMComponentImpl::ParseKCDFile(good.c_str(), nullptr, KCM_STATE_INSTALLED));
    ASSERT_TRUE(component.IsValid());
    KDKPtr<KOSString> path;
    component->GetFilePath(&path);
    EXPECT_EQ(Text(path.Get()), good);
    EXPECT_EQ(component->GetInstallState(), KCM_STATE_INSTALLED);
    for (const std::u16string& none : {other, broken, write("empty.kcd", ""), folder.u16string() + u"/missing.kcd"})
        EXPECT_EQ(KCMComponentImpl::ParseKCDFile(none.c_str(), nullptr, KCM_STATE_INSTALLED), nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
