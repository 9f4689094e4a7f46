// Resource packages and string tables: which localized document a package uses and how it is
// merged, where packages are found, properties by kind, entry streams, string tables and the
// core tables that placeholder expansion reads; and the core packages the build makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KOSCoreGlobals.h"
#include "KOSResourceFactoryImpl.h"
#include "KOSResourceIO.h"
#include "KOSZipFileIOImpl.h"
#include "ResourceTestEnv.h"
#include "kos/KOSResourceTables.h"
#include "kpl/format.h"

namespace {

using Entries = std::vector<std::pair<std::u16string, std::string>>;

std::string Narrow(const std::u16string& text) { return kpl::ToUtf8(text); }

// Builds a package with the core's zip stream.
void WritePackage(const std::string& path, const Entries& entries)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    ASSERT_TRUE(zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(zip->OpenEntry(name.c_str()));
        if (!bytes.empty()) {
            ASSERT_TRUE(zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), nullptr));
        }
        ASSERT_TRUE(zip->CloseEntry());
    }
    ASSERT_TRUE(zip->Close());
}

// A resource document with one string table.
std::string Strings(const std::vector<std::pair<std::string, std::string>>& strings)
{
    std::string xml = "<RESOURCE><STRINGTABLE>";
    for (const auto& [name, text] : strings) xml += "<STRING NAME=\"" + name + "\">" + text + "</STRING>";
    return xml + "</STRINGTABLE></RESOURCE>";
}

std::string Lookup(KOSStringTable* table, const char16_t* name)
{
    const char16_t* text = table ? table->GetString(name) : nullptr;
    return text ? Narrow(text) : "<null>";
}

// A debug log that keeps what it is asked to log.
class RecordingLog final : public KOSDebug {
public:
    struct Line {
        std::string source;
        uint32_t line;
        std::string function;
        uint32_t level;
        uint32_t outputFlags;
        const void* object;
        std::u16string text;
    };
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Log(const char* sourceFile, uint32_t line, const char* function, uint32_t level, uint32_t outputFlags,
             uint32_t colour, const void* object, const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        std::u16string text = kpl::FormatV(format, args);
        va_end(args);
        std::lock_guard lock(m_mutex);
        lines.push_back({sourceFile, line, function, level, outputFlags, object, std::move(text)});
        return true;
    }
    bool LogText(const char*, uint32_t, const char*, uint32_t, uint32_t, uint32_t, const void*, const char*) override
    {
        return true;
    }
    std::vector<Line> lines;

private:
    std::mutex m_mutex;
};

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLog = kcore::g_debug;
        kcore::g_debug = &log;
        factory.reset(KOSResourceFactoryImpl::Create());
        factory->SetRoot(env.root.get());
    }
    void TearDown() override
    {
        factory->SetRoot(nullptr);
        factory.reset();
        kcore::g_debug = savedLog;
        EXPECT_EQ(kcore::g_oemStringTable, nullptr);
        EXPECT_EQ(kcore::g_commonStringTable, nullptr);
    }

    std::string ResourcesPath(const std::string& name) const { return install.Path("resources/" + name); }

    KOSRef<KOSResource> Open(const std::u16string& name, const char16_t* document = KOS_RESOURCE_DOCUMENT)
    {
        KOSRef<KOSResource> resource;
        EXPECT_TRUE(factory->OpenResource(name.c_str(), document, resource.out())) << Narrow(name);
        return resource;
    }

    static KOSRef<KOSStringTable> TableOf(KOSResource* resource)
    {
        KOSRef<KOSResourceProperty> property;
        KOSRef<KOSStringTable> table;
        if (resource != nullptr && resource->GetProperty(KOS_RESOURCE_STRINGTABLE, property.out()))
            property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(table.out()));
        return table;
    }

    static std::u16string DocumentOf(KOSResource* resource)
    {
        KOSRef<KOSXMLDocument> document;
        if (!resource->GetResourceDocument(document.out())) return u"<none>";
        return Dump(document.get());
    }

    TempFolder install;
    ResourceServices env{install.Wide(), u"en_us"};
    RecordingLog log;
    KOSDebug* savedLog = nullptr;
    KOSRef<KOSResourceFactoryImpl> factory;
};

TEST_F(ResourceTest, LocalizedDocumentIsChosenForTheLocale)
{
    struct Case {
        const char16_t* locale;
        std::vector<std::u16string> localized; // codes, in entry order
        const char* chosen;                    // the text of WHO
        const char16_t* tried;                 // the entry that fails to open, or null
    } cases[] = {
        {u"de_de", {u"fr_fr"}, "fr_fr", nullptr},             // the only localized one
        {u"de_ch", {u"de_de", u"de_at"}, "de_de", nullptr},   // first of the same language
        {u"de_ch", {u"de_at", u"de_de"}, "de_at", nullptr},
        {u"de_at", {u"de_de", u"de_at"}, "de_at", nullptr},   // the locale itself
        {u"fr_fr", {u"de_de", u"en_us"}, "en_us", nullptr},   // en_us by default
        {u"fr_fr", {u"de_de", u"de_at"}, "base", u"resource[en_us].xml"},
        {u"en_us", {}, "base", u"resource[en_us].xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.locale));
        env.system->locale = c.locale;
        Entries entries{{u"resource.xml", Strings({{"WHO", "base"}, {"KEEP", "kept"}})},
                        {u"images/resource[fr_fr].xml", Strings({{"WHO", "not a localized document"}})}};
        for (const std::u16string& code : c.localized)
            entries.emplace_back(u"resource[" + code + u"].xml", Strings({{"WHO", Narrow(code)}}));
        const std::string path = install.Path("choice.krf");
        WritePackage(path, entries);
        log.lines.clear();

        KOSRef<KOSResource> resource = Open(kpl::FromUtf8(path));
        ASSERT_TRUE(resource);
        KOSRef<KOSStringTable> table = TableOf(resource.get());
        EXPECT_EQ(Lookup(table.get(), u"WHO"), c.chosen);
        EXPECT_EQ(Lookup(table.get(), u"KEEP"), "kept");
        if (c.tried == nullptr) {
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        ASSERT_EQ(log.lines.size(), 2u);
        const uint32_t lines[] = {395, 411};
        const char16_t* texts[] = {u"Error opening entry: ", u"Error closing entry: "};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(log.lines[i].source, "KOSResourceImpl");
            EXPECT_EQ(log.lines[i].line, lines[i]);
            EXPECT_EQ(log.lines[i].function, "KOSResourceImpl::GetResourceDocument");
            EXPECT_EQ(log.lines[i].level, KOS_LOG_FAILURE);
            EXPECT_EQ(log.lines[i].outputFlags, KOS_LOG_RING);
            EXPECT_EQ(log.lines[i].object, static_cast<const void*>(resource.get()));
            EXPECT_EQ(Narrow(log.lines[i].text), Narrow(texts[i] + std::u16string(c.tried)));
        }
    }
}

TEST_F(ResourceTest, LocalizedDocumentIsMergedByTagAndName)
{
    struct Case {
        const char* name;
        Entries entries;
        const char* document; // the merged resource document
    } cases[] = {
        {"entries replaced whole, new ones and new tables added, attributes appended",
         {{u"resource.xml",
           "<!-- comment --><RESOURCE V=\"1\"><STRINGTABLE><STRING NAME=\"X\" EXTRA=\"e\">x</STRING>"
           "<STRING NAME=\"Y\">y</STRING></STRINGTABLE><IMAGETABLE><IMAGE NAME=\"I\"/></IMAGETABLE></RESOURCE>"},
          {u"resource[en_us].xml",
           "<RESOURCE V=\"2\"><STRINGTABLE T=\"t\"><STRING NAME=\"Z\">z</STRING><STRING NAME=\"X\">x2</STRING>"
           "</STRINGTABLE><AUDIOTABLE><AUDIO NAME=\"A\"/></AUDIOTABLE></RESOURCE>"}},
         "<RESOURCE V=\"1\" V=\"2\"><STRINGTABLE T=\"t\"><STRING NAME=\"X\">x2</STRING><STRING NAME=\"Y\">y</STRING>"
         "<STRING NAME=\"Z\">z</STRING></STRINGTABLE><IMAGETABLE><IMAGE NAME=\"I\"/></IMAGETABLE>"
         "<AUDIOTABLE><AUDIO NAME=\"A\"/></AUDIOTABLE></RESOURCE>"},
        {"a localized entry replaces every base entry it matches, at the place of the last",
         {{u"resource.xml",
           "<RESOURCE><STRINGTABLE><STRING NAME=\"X\">1</STRING><STRING NAME=\"Y\">y</STRING>"
           "<STRING NAME=\"X\">2</STRING></STRINGTABLE></RESOURCE>"},
          {u"resource[en_us].xml", "<RESOURCE><STRINGTABLE><STRING NAME=\"X\">3</STRING></STRINGTABLE></RESOURCE>"}},
         "<RESOURCE><STRINGTABLE><STRING NAME=\"Y\">y</STRING><STRING NAME=\"X\">3</STRING></STRINGTABLE></RESOURCE>"},
        {"variants of the base document resolved for the locale",
         {{u"resource.xml",
           "<RESOURCE><STRINGTABLE><STRING NAME=\"X\"><LOCALE LOCALE_CODE=\"de\">de</LOCALE>"
           "<LOCALE LOCALE_CODE=\"en_us\">en</LOCALE></STRING><OS OS_CODE=\"MAC\"><STRING NAME=\"M\"/></OS>"
           "<OS OS_CODE=\"WIN LINUX\"><STRING NAME=\"L\">linux</STRING></OS></STRINGTABLE></RESOURCE>"},
          {u"resource[en_us].xml", "<RESOURCE/>"}},
         "<RESOURCE><STRINGTABLE><STRING NAME=\"X\">en</STRING><STRING NAME=\"L\">linux</STRING></STRINGTABLE>"
         "</RESOURCE>"},
        {"the localized document alone",
         {{u"resource[en_us].xml", Strings({{"X", "only"}})}},
         "<RESOURCE><STRINGTABLE><STRING NAME=\"X\">only</STRING></STRINGTABLE></RESOURCE>"},
        {"a broken localized document is left out",
         {{u"resource.xml", Strings({{"X", "base"}})}, {u"resource[en_us].xml", "<RESOURCE><oops></RESOURCE>"}},
         "<RESOURCE><STRINGTABLE><STRING NAME=\"X\">base</STRING></STRINGTABLE></RESOURCE>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = install.Path("merge.krf");
        WritePackage(path, c.entries);
        KOSRef<KOSResource> resource = Open(kpl::FromUtf8(path));
        ASSERT_TRUE(resource);
        EXPECT_EQ(Narrow(DocumentOf(resource.get())), c.document);
        // The same document object on every call.
        KOSRef<KOSXMLDocument> first, second;
        ASSERT_TRUE(resource->GetResourceDocument(first.out()));
        ASSERT_TRUE(resource->GetResourceDocument(second.out()));
        EXPECT_EQ(first.get(), second.get());
    }
}

TEST_F(ResourceTest, PackagesThatDoNotOpen)
{
    std::filesystem::create_directories(ResourcesPath(""));
    const std::string notZip = install.Path("plain.krf");
    WriteTextFile(notZip, "this is not a zip archive");
    const std::string noDocument = install.Path("nodoc.krf");
    WritePackage(noDocument, {{u"image.png", "png"}, {u"resource.xml", "<RESOURCE"}});
    for (const std::u16string& name : {install.Name("missing.krf"), kpl::FromUtf8(notZip), kpl::FromUtf8(noDocument)}) {
        KOSResource* resource = reinterpret_cast<KOSResource*>(1);
        EXPECT_FALSE(factory->OpenResource(name.c_str(), KOS_RESOURCE_DOCUMENT, &resource)) << Narrow(name);
        EXPECT_EQ(resource, nullptr);
    }
    // An empty or missing document name.
    WritePackage(install.Path("good.krf"), {{u"resource.xml", Strings({})}});
    KOSResource* resource = nullptr;
    EXPECT_FALSE(factory->OpenResource(install.Name("good.krf").c_str(), u"", &resource));
    EXPECT_FALSE(factory->OpenResource(install.Name("good.krf").c_str(), nullptr, &resource));
    EXPECT_EQ(resource, nullptr);
}

TEST_F(ResourceTest, PackagesAreFoundInTheCurrentFolderThenInTheResourcesFolder)
{
    TempFolder current;
    WritePackage(current.Path("both.krf"), {{u"resource.xml", Strings({{"WHERE", "current"}})}});
    WritePackage(ResourcesPath("both.krf"), {{u"resource.xml", Strings({{"WHERE", "resources"}})}});
    WritePackage(ResourcesPath("only.krf"), {{u"resource.xml", Strings({{"WHERE", "resources only"}})}});
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(current.Path().c_str()), 0);
    KOSRef<KOSResource> both = Open(u"both.krf");
    KOSRef<KOSResource> only = Open(u"only.krf");
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(Lookup(TableOf(both.get()).get(), u"WHERE"), "current");
    EXPECT_EQ(Lookup(TableOf(only.get()).get(), u"WHERE"), "resources only");

    // Entries are read from where the package was found, also after the current folder changed.
    KOSRef<KOSIO> entry;
    ASSERT_TRUE(only->OpenEntry(u"resource.xml", entry.out()));

    // Without a resources folder to look in, the resource comes back unopened.
    env.system->installFolder.clear();
    KOSRef<KOSResource> unopened = Open(u"nowhere.krf");
    ASSERT_TRUE(unopened);
    KOSRef<KOSXMLDocument> document;
    EXPECT_FALSE(unopened->GetResourceDocument(document.out()));
    EXPECT_FALSE(TableOf(unopened.get()));
}

// A property factory that records the kinds it was asked for.
class FakeTable final : public KOSRefCounted<KGSImageTable, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSResourceProperty, IID_KOSInterface);
    }
    bool GetKind(KOSString** out) override
    {
        *out = KOSStringImpl::Create(KOS_RESOURCE_IMAGETABLE);
        return true;
    }
    bool GetImage(const char16_t*, KGSImage** out) override
    {
        *out = nullptr;
        return false;
    }
};

class FakeFactory final : public KOSRefCounted<KOSResourcePropertyFactory, KOSAtomicCount> {
public:
    FakeFactory(std::u16string kind, bool succeeds, std::vector<std::u16string>* calls)
        : m_kind(std::move(kind)), m_succeeds(succeeds), m_calls(calls)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSResourcePropertyFactory, IID_KOSInterface);
    }
    bool CreateProperty(KOSResource* resource, KOSResourceProperty** out) override
    {
        m_calls->push_back(m_kind);
        // A factory reads the resource's document while it is asked.
        KOSRef<KOSXMLDocument> document;
        EXPECT_TRUE(resource->GetResourceDocument(document.out()));
        *out = m_succeeds ? new FakeTable() : nullptr;
        return m_succeeds;
    }
    int32_t Count() const { return m_refCount.value; }

private:
    std::u16string m_kind;
    bool m_succeeds;
    std::vector<std::u16string>* m_calls;
};

TEST_F(ResourceTest, PropertiesAreMadeByTheFactoryOfTheirKind)
{
    const std::u16string path = install.Name("props.krf");
    WritePackage(install.Path("props.krf"), {{u"resource.xml", Strings({{"A", "a"}})}, {u"resource[en_us].xml", "<RESOURCE/>"}});
    KOSRef<KOSResource> before = Open(path);

    std::vector<std::u16string> calls;
    KOSRef<FakeFactory> images(new FakeFactory(u"IMAGETABLE", true, &calls));
    KOSRef<FakeFactory> audio(new FakeFactory(u"AUDIOTABLE", false, &calls));
    EXPECT_TRUE(factory->RegisterPropertyFactory(KOS_RESOURCE_IMAGETABLE, images.get()));
    EXPECT_TRUE(factory->RegisterPropertyFactory(KOS_RESOURCE_AUDIOTABLE, audio.get()));
    EXPECT_EQ(images->Count(), 2); // the registry holds one

    KOSRef<KOSResource> after = Open(path);
    // Every kind in ascending order of its name.
    EXPECT_EQ(calls, (std::vector<std::u16string>{u"AUDIOTABLE", u"IMAGETABLE"}));
    KOSRef<KOSResourceProperty> property;
    EXPECT_TRUE(after->GetProperty(KOS_RESOURCE_IMAGETABLE, property.out()));
    KOSRef<KOSString> kind;
    ASSERT_TRUE(property->GetKind(kind.out()));
    EXPECT_TRUE(kind->IsEqual(u"IMAGETABLE"));
    EXPECT_FALSE(after->GetProperty(KOS_RESOURCE_AUDIOTABLE, property.out()));   // its factory failed
    EXPECT_FALSE(after->GetProperty(KOS_RESOURCE_WINDOWTABLE, property.out()));  // no factory
    EXPECT_TRUE(after->GetProperty(KOS_RESOURCE_STRINGTABLE, property.out()));
    ASSERT_TRUE(property->GetKind(kind.out()));
    EXPECT_TRUE(kind->IsEqual(u"STRINGTABLE"));
    // Properties are made when a package is opened, never later.
    EXPECT_FALSE(before->GetProperty(KOS_RESOURCE_IMAGETABLE, property.out()));

    // A second registration replaces the first and gives back its reference.
    KOSRef<FakeFactory> images2(new FakeFactory(u"IMAGETABLE 2", true, &calls));
    EXPECT_TRUE(factory->RegisterPropertyFactory(KOS_RESOURCE_IMAGETABLE, images2.get()));
    EXPECT_EQ(images->Count(), 1);
    EXPECT_TRUE(factory->UnregisterPropertyFactory(KOS_RESOURCE_IMAGETABLE));
    EXPECT_TRUE(factory->UnregisterPropertyFactory(KOS_RESOURCE_AUDIOTABLE));
    EXPECT_TRUE(factory->UnregisterPropertyFactory(u"NOT REGISTERED"));
    EXPECT_EQ(images2->Count(), 1);
    EXPECT_EQ(audio->Count(), 1);
    calls.clear();
    KOSRef<KOSResource> later = Open(path);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(later->GetProperty(KOS_RESOURCE_IMAGETABLE, property.out()));
}

TEST_F(ResourceTest, FactoryAnswersItsThreeInterfacesAndIsNotKeptAliveByItsRegistry)
{
    for (const GUID* id : {&IID_KOSResourceFactory, &IID_KOSResourcePropertyManager, &IID_KOSResourcePropertyFactory,
                           &IID_KOSInterface}) {
        KOSRef<KOSInterface> answer;
        EXPECT_TRUE(factory->QueryInterface(id, reinterpret_cast<void**>(answer.out())));
    }
    KOSRef<KOSInterface> none;
    EXPECT_FALSE(factory->QueryInterface(&IID_KOSResource, reinterpret_cast<void**>(none.out())));

    // Taking the string-table kind away and giving it back leaves the factory working, and the
    // last release still destroys it (the sanitizer build reports a leak otherwise).
    KOSRef<KOSResourcePropertyManager> manager;
    ASSERT_TRUE(factory->QueryInterface(&IID_KOSResourcePropertyManager, reinterpret_cast<void**>(manager.out())));
    EXPECT_TRUE(manager->UnregisterPropertyFactory(KOS_RESOURCE_STRINGTABLE));
    manager.reset();
    WritePackage(install.Path("t.krf"), {{u"resource.xml", Strings({{"A", "a"}})}, {u"resource[en_us].xml", "<RESOURCE/>"}});
    EXPECT_FALSE(TableOf(Open(install.Name("t.krf")).get()));
    EXPECT_TRUE(factory->RegisterPropertyFactory(KOS_RESOURCE_STRINGTABLE, factory.get()));
    EXPECT_EQ(Lookup(TableOf(Open(install.Name("t.krf")).get()).get(), u"A"), "a");
}

TEST_F(ResourceTest, StringTables)
{
    struct Case {
        const char* name;
        std::string document;
        std::map<std::u16string, const char*> lookups; // empty: no STRINGTABLE property at all
    } cases[] = {
        {"exact, case-sensitive names; the first entry of a name wins",
         "<RESOURCE><STRINGTABLE><STRING NAME=\"A\">one</STRING><STRING NAME=\"A\">two</STRING>"
         "<STRING NAME=\"a\">lower</STRING><STRING NAME=\"E\"/><STRING NAME=\"C\"><![CDATA[cdata]]></STRING>"
         "<STRING NAME=\"T\">first<![CDATA[x]]>second</STRING><OTHER NAME=\"O\">o</OTHER>"
         "</STRINGTABLE>"
         "<STRINGTABLE><STRING NAME=\"LATER\">ignored</STRING></STRINGTABLE></RESOURCE>",
         {{u"A", "one"}, {u"a", "lower"}, {u"E", "<null>"}, {u"C", "<null>"}, {u"T", "first"}, {u"O", "<null>"},
          {u"LATER", "<null>"}, {u"B", "<null>"}}},
        {"RESOURCE below another document element (the last one)",
         "<PACKAGE><RESOURCE><STRINGTABLE><STRING NAME=\"A\">first</STRING></STRINGTABLE></RESOURCE>"
         "<RESOURCE><STRINGTABLE><STRING NAME=\"A\">last</STRING></STRINGTABLE></RESOURCE></PACKAGE>",
         {{u"A", "last"}}},
        {"a STRING without NAME refuses the whole table",
         "<RESOURCE><STRINGTABLE><STRING NAME=\"A\">a</STRING><STRING>nameless</STRING></STRINGTABLE></RESOURCE>",
         {}},
        {"no STRINGTABLE", "<RESOURCE><IMAGETABLE/></RESOURCE>", {}},
        {"no RESOURCE", "<PACKAGE><STRINGTABLE><STRING NAME=\"A\">a</STRING></STRINGTABLE></PACKAGE>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePackage(install.Path("s.krf"), {{u"resource.xml", c.document}});
        KOSRef<KOSResource> resource = Open(install.Name("s.krf"));
        ASSERT_TRUE(resource);
        KOSRef<KOSStringTable> table = TableOf(resource.get());
        EXPECT_EQ(bool(table), !c.lookups.empty());
        for (const auto& [name, expected] : c.lookups) EXPECT_EQ(Lookup(table.get(), name.c_str()), expected) << Narrow(name);
    }
}

TEST_F(ResourceTest, TablesOutliveTheirPackageAndExpandAgainstTheCoreTables)
{
    WritePackage(ResourcesPath("kos_oem.krf"),
                 {{u"resource.xml", Strings({{"X", "Y"}, {"SELF", "%X%"}})}, {u"resource[en_us].xml", "<RESOURCE/>"}});
    WritePackage(ResourcesPath("kos_common.krf"),
                 {{u"resource.xml", Strings({{"C", "%X% common"}, {"X", "common X"}})},
                  {u"resource[en_us].xml", "<RESOURCE/>"}});
    WritePackage(install.Path("module.krf"),
                 {{u"resource.xml", Strings({{"M", "%X% and %C% at 100%"}, {"U", "%UNKNOWN%"}})},
                  {u"resource[en_us].xml", "<RESOURCE/>"}});

    factory->LoadCoreStringTables();
    ASSERT_NE(kcore::g_oemStringTable, nullptr);
    ASSERT_NE(kcore::g_commonStringTable, nullptr);
    // The OEM table was built before any core table was set; the common one against the OEM one.
    EXPECT_EQ(Lookup(kcore::g_oemStringTable, u"SELF"), "%X%");
    EXPECT_EQ(Lookup(kcore::g_commonStringTable, u"C"), "Y common");
    KOSRef<KOSResource> module = Open(install.Name("module.krf"));
    KOSRef<KOSStringTable> table = TableOf(module.get());
    module.reset(); // the table lives on without its package
    EXPECT_EQ(Lookup(table.get(), u"M"), "Y and Y common at 100%");
    EXPECT_EQ(Lookup(table.get(), u"U"), "%UNKNOWN%");

    KOSRef<KOSObjectFactoryImpl> objects(KOSObjectFactoryImpl::Create());
    KOSRef<KOSString> expanded;
    ASSERT_TRUE(objects->ExpandString(u"%X%/%C%", expanded.out()));
    EXPECT_EQ(Narrow(expanded->GetBuffer()), "Y/Y common");

    // A missing package leaves its table empty.
    std::filesystem::remove(ResourcesPath("kos_common.krf"));
    factory->LoadCoreStringTables();
    EXPECT_NE(kcore::g_oemStringTable, nullptr);
    EXPECT_EQ(kcore::g_commonStringTable, nullptr);
}

TEST_F(ResourceTest, EntriesAreReadThroughTheSharedStreamOrAStreamOfTheirOwn)
{
    const std::string big(100000, 'b');
    WritePackage(install.Path("e.krf"), {{u"resource.xml", Strings({})},
                                         {u"resource[en_us].xml", "<RESOURCE/>"},
                                         {u"images/a.png", "image a"},
                                         {u"b.wav", big}});
    KOSRef<KOSResource> resource = Open(install.Name("e.krf"));
    auto readAll = [](KOSIO* stream) {
        std::string bytes(200000, '\0');
        uint32_t done = 0;
        if (!stream->Read(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &done)) return std::string("<failed>");
        bytes.resize(done);
        return bytes;
    };
    KOSRef<KOSIO> first, second;
    ASSERT_TRUE(resource->OpenEntry(u"images/a.png", first.out()));
    ASSERT_TRUE(resource->OpenEntry(u"b.wav", second.out()));
    EXPECT_NE(dynamic_cast<KOSResourceIO*>(first.get()), nullptr);
    EXPECT_EQ(dynamic_cast<KOSResourceIO*>(second.get()), nullptr);
    EXPECT_EQ(readAll(second.get()), big);
    EXPECT_EQ(readAll(first.get()), "image a");
    first.reset();
    KOSRef<KOSIO> third;
    ASSERT_TRUE(resource->OpenEntry(u"b.wav", third.out()));
    EXPECT_NE(dynamic_cast<KOSResourceIO*>(third.get()), nullptr);
    EXPECT_EQ(readAll(third.get()), big);
    // Close ends the entry and leaves the package open.
    EXPECT_TRUE(third->Close());
    KOSRef<KOSZipFileIO> zip;
    ASSERT_TRUE(third->QueryInterface(&IID_KOSZipFileIO, reinterpret_cast<void**>(zip.out())));
    EXPECT_TRUE(zip->OpenEntry(u"images/a.png"));
    EXPECT_EQ(readAll(third.get()), "image a");

    KOSRef<KOSIO> missing;
    EXPECT_FALSE(resource->OpenEntry(u"nothing.png", missing.out()));
    EXPECT_FALSE(missing);
    // The empty name: the whole package file.
    KOSRef<KOSIO> whole;
    ASSERT_TRUE(resource->OpenEntry(u"", whole.out()));
    uint32_t size = 0;
    ASSERT_TRUE(whole->GetSize(&size));
    EXPECT_EQ(size, std::filesystem::file_size(install.Path("e.krf")));

    // From several threads at once, each read whole.
    third.reset();
    zip.reset();
    std::vector<std::thread> readers;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                KOSRef<KOSIO> entry;
                if (resource->OpenEntry(i % 2 ? u"b.wav" : u"images/a.png", entry.out()) &&
                    readAll(entry.get()) == (i % 2 ? big : std::string("image a")))
                    ++good[t];
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(good, std::vector<int>(4, 20));
}

// The core packages as the build stages them.
TEST(CorePackages, BuiltPackagesHoldTheirStringTables)
{
    ResourceServices env(kpl::FromUtf8(KAVRA_STAGE_DIR), u"en_us");
    RecordingLog log;
    KOSDebug* savedLog = std::exchange(kcore::g_debug, &log);
    KOSRef<KOSResourceFactoryImpl> factory(KOSResourceFactoryImpl::Create());
    factory->SetRoot(env.root.get());

    struct Case {
        const char16_t* package;
        const char16_t* name;
        const char* text;
    } cases[] = {
        {u"kos_oem.krf", u"PRODUCT", "KavraSuite"},
        {u"kos_common.krf", u"DEFAULT_FONT", "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        KOSRef<KOSResource> resource;
        ASSERT_TRUE(factory->OpenResource(c.package, KOS_RESOURCE_DOCUMENT, resource.out())) << Narrow(c.package);
        KOSRef<KOSResourceProperty> property;
        ASSERT_TRUE(resource->GetProperty(KOS_RESOURCE_STRINGTABLE, property.out()));
        EXPECT_EQ(Lookup(static_cast<KOSStringTable*>(property.get()), c.name), c.text);
    }
    // Each package has the English document, so opening them logs nothing.
    EXPECT_TRUE(log.lines.empty());
    KOSRef<KOSZipFileIOImpl> oem(KOSZipFileIOImpl::Create());
    ASSERT_TRUE(oem->Open(kpl::FromUtf8(std::string(KAVRA_STAGE_DIR) + "/resources/kos_oem.krf").c_str(), KOS_IO_READ));
    EXPECT_TRUE(oem->OpenEntry(u"resource[en_us].xml"));

    factory->LoadCoreStringTables();
    KOSRef<KOSObjectFactoryImpl> objects(KOSObjectFactoryImpl::Create());
    KOSRef<KOSString> expanded;
    ASSERT_TRUE(objects->ExpandString(u"%PRODUCT% in %DEFAULT_FONT%", expanded.out()));
    EXPECT_EQ(Narrow(expanded->GetBuffer()), "KavraSuite in DejaVu Sans");

    factory->SetRoot(nullptr);
    factory.reset();
    EXPECT_EQ(kcore::g_oemStringTable, nullptr);
    kcore::g_debug = savedLog;
}

} // namespace
