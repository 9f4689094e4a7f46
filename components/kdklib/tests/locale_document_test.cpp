// Locale documents and locale streams: which variants loading keeps, how saving keeps the
// variants of other locales, and that a save that goes wrong never costs the previous file.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "KOSMemoryIOImpl.h"
#include "ResourceTestEnv.h"
#include "kdk/KDKLocaleIO.h"
#include "kdk/KDKLocaleXMLDocument.h"
#include "kdk/KDKPtr.h"

namespace {

std::string Narrow(const std::u16string& text) { return kpl::ToUtf8(text); }

class LocaleDocumentTest : public ::testing::Test {
protected:
    TempFolder folder;
    ResourceServices env{folder.Wide(), u"en_us"};

    KDKPtr<KDKLocaleXMLDocument> MakeDocument(const char16_t* locale, uint32_t flags = KDKLocaleXMLDocument::kAllFeatures)
    {
        KDKPtr<KDKLocaleXMLDocument> document;
        document.Attach(new KDKLocaleXMLDocument(flags, env.root.get(), locale));
        EXPECT_TRUE(document->IsUsable());
        return document;
    }

    // A document of `locale` loaded from UTF-8 text through a memory stream.
    KDKPtr<KDKLocaleXMLDocument> Loaded(const char16_t* locale, const std::string& xml,
                                        uint32_t flags = KDKLocaleXMLDocument::kAllFeatures)
    {
        KDKPtr<KDKLocaleXMLDocument> document = MakeDocument(locale, flags);
        KOSRef<KOSMemoryIOImpl> stream(KOSMemoryIOImpl::Create());
        stream->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
        stream->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), nullptr);
        stream->SetPosition(0);
        EXPECT_TRUE(document->Load(stream.get())) << xml;
        return document;
    }

    // The loaded tree as Dump shows it.
    std::u16string Resolve(const std::string& xml, const char16_t* locale,
                           uint32_t flags = KDKLocaleXMLDocument::kAllFeatures)
    {
        return Dump(Loaded(locale, xml, flags).Get());
    }

    // Saves `document` through a locale stream over `path` (created or replaced).
    bool SaveTo(KDKLocaleXMLDocument* document, const std::string& path)
    {
        KDKPtr<KDKLocaleIO> stream;
        EXPECT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        if (!stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return false;
        const bool saved = document->Save(stream.Get());
        return stream->Close() && saved;
    }

    std::u16string LoadFile(const std::string& path, const char16_t* locale)
    {
        KDKPtr<KDKLocaleXMLDocument> document = MakeDocument(locale);
        KDKPtr<KDKLocaleIO> stream;
        EXPECT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        if (!stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_READ)) return u"<cannot open>";
        const bool loaded = document->Load(stream.Get());
        stream->Close();
        return loaded ? Dump(document.Get()) : u"<failed>";
    }

    // The names in the test folder, to see that no temporary file is left behind.
    std::vector<std::string> FolderNames()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The text of each variant is its code, so the result names the variant that won.
std::string Variants(const std::vector<std::string>& codes)
{
    std::string xml = "<R>";
    for (const std::string& code : codes)
        xml += code.empty() ? "<LOCALE><T>none</T></LOCALE>" : "<LOCALE LOCALE_CODE=\"" + code + "\"><T>" + code + "</T></LOCALE>";
    return xml + "</R>";
}

TEST_F(LocaleDocumentTest, BestLocaleVariantWins)
{
    struct Case {
        const char16_t* locale;
        std::vector<std::string> codes;
        const char16_t* expected;
    } cases[] = {
        {u"de_at", {"en_us", "de", "de_de"}, u"<R><T>de</T></R>"},       // language 3 over 2 and 1
        {u"de_de", {"en_us", "de", "de_at"}, u"<R><T>de</T></R>"},
        {u"de_at", {"de_de", "de_at", "de"}, u"<R><T>de_at</T></R>"},    // the locale itself
        {u"de_ch", {"en_us", "de_at", "de_de"}, u"<R><T>de_at</T></R>"}, // same language, first
        {u"fr_fr", {"de_de", "en_us"}, u"<R><T>en_us</T></R>"},          // en_us as the fallback
        {u"fr_fr", {"de_de", "it_it"}, u"<R><T>de_de</T></R>"},          // first with a code, score 0
        {u"en_us", {"en_us", "en_us"}, u"<R><T>en_us</T></R>"},
        {u"fr_fr", {"", "it_it"}, u"<R><T>it_it</T></R>"},               // a variant without code never wins
        {u"fr_fr", {"", ""}, u"<R/>"},                                   // nothing survives
    };
    for (const Case& c : cases) {
        const std::string xml = Variants(c.codes);
        EXPECT_EQ(Narrow(Resolve(xml, c.locale)), Narrow(c.expected)) << Narrow(c.locale) << " " << xml;
    }
}

TEST_F(LocaleDocumentTest, VariantContentTakesTheVariantsPlace)
{
    struct Case {
        const char* xml;
        const char16_t* expected;
    } cases[] = {
        // Attributes of the variant become the parent's; siblings keep their order.
        {R"(<R><A/><LOCALE LOCALE_CODE="de" NAME="Bild" ALT="x"><B/>text</LOCALE><C/></R>)",
         u"<R NAME=\"Bild\" ALT=\"x\"><A/><B/>text<C/></R>"},
        // Variants inside the chosen variant are resolved in the next round over the same element.
        {R"(<R><LOCALE LOCALE_CODE="de"><LOCALE LOCALE_CODE="en_us"><T>en</T></LOCALE>)"
         R"(<LOCALE LOCALE_CODE="de_at"><T>at</T></LOCALE></LOCALE></R>)",
         u"<R><T>at</T></R>"},
        // Variants below an element that a variant brought in.
        {R"(<R><LOCALE LOCALE_CODE="de_at"><G><LOCALE LOCALE_CODE="fr"><T>fr</T></LOCALE>)"
         R"(<LOCALE LOCALE_CODE="de"><T>de</T></LOCALE></G></LOCALE></R>)",
         u"<R><G><T>de</T></G></R>"},
        // Deeper in the tree, each element for itself.
        {R"(<R><X><LOCALE LOCALE_CODE="en_us">1</LOCALE></X><Y><LOCALE LOCALE_CODE="it">2</LOCALE>)"
         R"(<LOCALE LOCALE_CODE="de_de">3</LOCALE></Y></R>)",
         u"<R><X>1</X><Y>3</Y></R>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(Resolve(c.xml, u"de_at")), Narrow(c.expected)) << c.xml;
}

TEST_F(LocaleDocumentTest, OperatingSystemVariants)
{
    struct Case {
        const char* xml;
        uint32_t flags;
        const char16_t* expected;
    } cases[] = {
        {R"(<R><OS OS_CODE="LINUX"><A/></OS><B/></R>)", 7, u"<R><A/><B/></R>"},
        {R"(<R><OS OS_CODE="WIN LINUX" KEY="k"><A/></OS></R>)", 7, u"<R KEY=\"k\"><A/></R>"},
        {R"(<R><OS OS_CODE="WIN MAC"><A/></OS><B/></R>)", 7, u"<R><B/></R>"},
        {R"(<R><OS OS_CODE="WIN"><A/></OS><OS OS_CODE="LINUX"><C/></OS></R>)", 7, u"<R><C/></R>"},
        {R"(<R><OS><A/></OS></R>)", 7, u"<R/>"},
        {R"(<R><OS OS_CODE="LINUX"><OS OS_CODE="MAC"><A/></OS><OS OS_CODE="LINUX"><B/></OS></OS></R>)", 7,
         u"<R><B/></R>"},
        // Locale variants may hold OS variants: both passes run.
        {R"(<R><LOCALE LOCALE_CODE="en_us"><OS OS_CODE="LINUX"><A/></OS></LOCALE></R>)", 7, u"<R><A/></R>"},
        // Only the passes the flags ask for run.
        {R"(<R><OS OS_CODE="LINUX"><A/></OS><LOCALE LOCALE_CODE="en_us"><B/></LOCALE></R>)", 1,
         u"<R><OS OS_CODE=\"LINUX\"><A/></OS><B/></R>"},
        {R"(<R><OS OS_CODE="LINUX"><A/></OS><LOCALE LOCALE_CODE="en_us"><B/></LOCALE></R>)", 2,
         u"<R><A/><LOCALE LOCALE_CODE=\"en_us\"><B/></LOCALE></R>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(Resolve(c.xml, u"en_us", c.flags)), Narrow(c.expected)) << c.xml;
}

// Runs `body` on a thread with a small stack, so that a walk that recursed once per level of a
// deep document would overflow it.
template <class Body>
void RunOnSmallStack(Body body)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<Body*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST_F(LocaleDocumentTest, DeeplyNestedDocumentResolves)
{
    constexpr int depth = 3000;
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<E><LOCALE LOCALE_CODE=\"en_us\"><OS OS_CODE=\"LINUX\">";
    for (int i = 0; i < depth; ++i) xml += "</OS></LOCALE></E>";
    int elements = 0;
    bool onlyE = true;
    RunOnSmallStack([&] {
        KDKPtr<KDKLocaleXMLDocument> document = Loaded(u"en_us", xml);
        // Every variant is gone and every E is still there, one inside the other.
        KDKPtr<KOSXMLNode> node;
        if (!document->GetFirstChild(&node)) return;
        while (node.IsValid()) {
            KDKPtr<KOSXMLElement> element;
            KDKPtr<KOSString> tag;
            if (!node->QueryInterface(&IID_KOSXMLElement, reinterpret_cast<void**>(&element)) ||
                !element->GetTagName(&tag) || !tag->IsEqual(u"E"))
                onlyE = false;
            ++elements;
            KDKPtr<KOSXMLNode> child;
            if (!node->GetFirstChild(&child)) break;
            node = child;
        }
    });
    EXPECT_TRUE(onlyE);
    EXPECT_EQ(elements, depth);
}

TEST_F(LocaleDocumentTest, SaveKeepsTheOtherLocalesOfTheFile)
{
    const std::string path = folder.Path("images.xml");
    // The file as a German user saved it.
    {
        KDKPtr<KDKLocaleXMLDocument> document = Loaded(u"de_de", R"(<R><IMAGE FILE="a.png" NAME="Bild"/><NOTE>n</NOTE></R>)");
        document->AddLocalizedContent(u"IMAGE", KOS_XML_ATTRIBUTE_NODE, u"NAME");
        ASSERT_TRUE(SaveTo(document.Get(), path));
    }
    EXPECT_EQ(Narrow(LoadFile(path, u"fr_fr")), R"(<R><IMAGE FILE="a.png" NAME="Bild"/><NOTE>n</NOTE></R>)");

    // An English user saves the same shape: both variants are kept, the current one first.
    {
        KDKPtr<KDKLocaleXMLDocument> document =
            Loaded(u"en_us", R"(<R><IMAGE FILE="a.png" NAME="Picture"/><NOTE>n</NOTE></R>)");
        document->AddLocalizedContent(u"IMAGE", KOS_XML_ATTRIBUTE_NODE, u"NAME");
        ASSERT_TRUE(SaveTo(document.Get(), path));
        // The document keeps its stored form.
        EXPECT_EQ(Narrow(Dump(document.Get())),
                  R"(<R><IMAGE FILE="a.png"><LOCALE LOCALE_CODE="en_us" NAME="Picture"/>)"
                  R"(<LOCALE LOCALE_CODE="de_de" NAME="Bild"/></IMAGE><NOTE>n</NOTE></R>)");
    }
    EXPECT_EQ(Narrow(LoadFile(path, u"en_us")), R"(<R><IMAGE FILE="a.png" NAME="Picture"/><NOTE>n</NOTE></R>)");
    EXPECT_EQ(Narrow(LoadFile(path, u"de_at")), R"(<R><IMAGE FILE="a.png" NAME="Bild"/><NOTE>n</NOTE></R>)");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"images.xml"});
}

// Saving under a new name with the original as the previous version: the new file holds the
// other locales of the original, and the original is left as it was.
TEST_F(LocaleDocumentTest, SaveAsTakesTheOtherLocalesFromTheOriginal)
{
    const std::string original = folder.Path("images.xml"), copy = folder.Path("copy.xml");
    const std::string stored = R"(<R><IMAGE FILE="a.png"><LOCALE LOCALE_CODE="de_de" NAME="Bild"/></IMAGE></R>)";
    WriteTextFile(original, stored);
    KDKPtr<KDKLocaleXMLDocument> document = Loaded(u"en_us", R"(<R><IMAGE FILE="a.png" NAME="Picture"/></R>)");
    document->AddLocalizedContent(u"IMAGE", KOS_XML_ATTRIBUTE_NODE, u"NAME");

    KDKPtr<KDKLocaleIO> stream;
    ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
    ASSERT_TRUE(stream->Open(kpl::FromUtf8(original).c_str(), kpl::FromUtf8(copy).c_str(),
                             KOS_IO_WRITE | KOS_IO_CREATE));
    EXPECT_EQ(stream->GetPreviousPath(), kpl::FromUtf8(original));
    ASSERT_TRUE(document->Save(stream.Get()));
    ASSERT_TRUE(stream->Close());
    EXPECT_TRUE(stream->GetPreviousPath().empty());

    EXPECT_EQ(ReadTextFile(original), stored);
    EXPECT_EQ(Narrow(LoadFile(copy, u"en_us")), R"(<R><IMAGE FILE="a.png" NAME="Picture"/></R>)");
    EXPECT_EQ(Narrow(LoadFile(copy, u"de_de")), R"(<R><IMAGE FILE="a.png" NAME="Bild"/></R>)");

    // A previous version that does not exist names nothing; the save still succeeds.
    ASSERT_TRUE(stream->Open(kpl::FromUtf8(folder.Path("gone.xml")).c_str(), kpl::FromUtf8(copy).c_str(),
                             KOS_IO_WRITE | KOS_IO_CREATE));
    EXPECT_TRUE(stream->GetPreviousPath().empty());
    EXPECT_TRUE(stream->Close());
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"copy.xml", "images.xml"}));
}

TEST_F(LocaleDocumentTest, SaveOverAFileOfAnotherShapeKeepsOnlyTheCurrentLocale)
{
    const std::string path = folder.Path("doc.xml");
    WriteTextFile(path, R"(<R><T><LOCALE LOCALE_CODE="de_de">alt</LOCALE></T><EXTRA/></R>)");
    KDKPtr<KDKLocaleXMLDocument> document = Loaded(u"en_us", "<R><T>new</T></R>");
    document->AddLocalizedContent(u"T", KOS_XML_TEXT_NODE, nullptr);
    ASSERT_TRUE(SaveTo(document.Get(), path));
    EXPECT_EQ(Narrow(Dump(document.Get())), R"(<R><T><LOCALE LOCALE_CODE="en_us">new</LOCALE></T></R>)");
    EXPECT_EQ(Narrow(LoadFile(path, u"de_de")), "<R><T>new</T></R>");
}

TEST_F(LocaleDocumentTest, SaveIntoAZipEntryMergesTheEntryOfTheOldPackage)
{
    const std::u16string package = folder.Name("doc.zip");
    auto save = [&](const char16_t* locale, const std::string& xml) {
        KDKPtr<KDKLocaleXMLDocument> document = Loaded(locale, xml);
        document->AddLocalizedContent(u"TITLE", KOS_XML_TEXT_NODE, nullptr);
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleZipIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(package.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(stream->OpenEntry(u"other.txt"));
        ASSERT_TRUE(stream->CloseEntry());
        ASSERT_TRUE(stream->OpenEntry(u"pages/page.xml"));
        ASSERT_TRUE(document->Save(stream.Get()));
        ASSERT_TRUE(stream->CloseEntry());
        ASSERT_TRUE(stream->Close());
    };
    save(u"de_de", "<PAGE><TITLE>Seite</TITLE></PAGE>");
    save(u"en_us", "<PAGE><TITLE>Page</TITLE></PAGE>");

    for (const char16_t* locale : {u"de_at", u"en_gb"}) {
        KDKPtr<KDKLocaleXMLDocument> document = MakeDocument(locale);
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleZipIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(package.c_str(), KOS_IO_READ));
        ASSERT_TRUE(stream->OpenEntry(u"pages/page.xml"));
        ASSERT_TRUE(document->Load(stream.Get()));
        EXPECT_EQ(Narrow(Dump(document.Get())), locale[0] == u'd' ? "<PAGE><TITLE>Seite</TITLE></PAGE>"
                                                                   : "<PAGE><TITLE>Page</TITLE></PAGE>");
    }
}

TEST_F(LocaleDocumentTest, FailedSaveKeepsThePreviousFile)
{
    const std::string path = folder.Path("keep.xml");
    const std::string previous = R"(<R><T>previous content</T></R>)";
    WriteTextFile(path, previous);

    // A document without an element writes nothing and fails: the stream must not put an empty
    // file in place of the old one.
    {
        KDKPtr<KDKLocaleXMLDocument> empty = MakeDocument(u"en_us");
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        EXPECT_EQ(stream->GetPreviousPath(), kpl::FromUtf8(path));
        EXPECT_FALSE(empty->Save(stream.Get()));
        EXPECT_FALSE(stream->Close());
    }
    EXPECT_EQ(ReadTextFile(path), previous);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"keep.xml"});

    // Writes that the file system refuses part-way (the file-size limit): the old file stays.
    {
        KDKPtr<KDKLocaleXMLDocument> big = Loaded(u"en_us", "<R><T>" + std::string(4000, 'x') + "</T></R>");

        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 512;
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = big->Save(stream.Get());
        const bool closed = stream->Close();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(saved && closed);
        EXPECT_FALSE(closed);
    }
    EXPECT_EQ(ReadTextFile(path), previous);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"keep.xml"});

    // A read-only file is not opened for writing at all.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    if (::access(path.c_str(), W_OK) != 0) { // root may write anyway: the file is then not read-only
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        EXPECT_FALSE(stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        EXPECT_EQ(stream->GetLastError(), KOS_IO_ERROR_CANNOT_OPEN);
        EXPECT_EQ(ReadTextFile(path), previous);
    }
}

TEST_F(LocaleDocumentTest, StreamReplacesTheFileOnlyWhenClosed)
{
    const std::string path = folder.Path("data.bin");
    WriteTextFile(path, "old");
    const std::u16string name = kpl::FromUtf8(path);
    {
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(stream->Write("new content", 1, 11, nullptr));
        ASSERT_TRUE(stream->Flush());
        EXPECT_EQ(ReadTextFile(path), "old"); // the previous version is readable meanwhile
        KDKPtr<KOSString> given;
        ASSERT_TRUE(stream->GetName(&given));
        EXPECT_EQ(std::u16string(given->GetBuffer()), name);
        EXPECT_TRUE(stream->Close());
    }
    EXPECT_EQ(ReadTextFile(path), "new content");
    {
        // Released without Close: closed and put in place as by Close.
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(stream->Write("third", 1, 5, nullptr));
    }
    EXPECT_EQ(ReadTextFile(path), "third");
    {
        // Discarded: the file stays as it was.
        KDKPtr<KDKLocaleIO> stream;
        ASSERT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        ASSERT_TRUE(stream->Open(name.c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(stream->Write("fourth", 1, 6, nullptr));
        stream->Discard();
        EXPECT_FALSE(stream->Close());
    }
    EXPECT_EQ(ReadTextFile(path), "third");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"data.bin"});
}

// The stream replaces a file as the notebook save does: the mode stays, links stay links and
// lead to the new content, and what a killed save left behind goes with the next save.
TEST_F(LocaleDocumentTest, StreamKeepsTheModeAndLinksAndClearsWhatKilledSavesLeft)
{
    const std::string path = folder.Path("data.bin");
    WriteTextFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("data.bin", folder.Path("link.bin").c_str()), 0);
    auto save = [&](const std::string& name, const std::string& content) {
        KDKPtr<KDKLocaleIO> stream;
        EXPECT_TRUE(KDKCreateLocaleIO(env.root.get(), &stream));
        if (!stream->Open(kpl::FromUtf8(name).c_str(), KOS_IO_WRITE | KOS_IO_CREATE)) return false;
        return stream->Write(content.data(), 1, static_cast<uint32_t>(content.size()), nullptr) && stream->Close();
    };
    ASSERT_TRUE(save(folder.Path("link.bin"), "through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path("link.bin")));
    EXPECT_EQ(ReadTextFile(path), "through the link");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A save killed after writing, before its close: the file is as it was, the temporary file
    // stays until the next save of the file.
    const pid_t child = ::fork();
    if (child == 0) {
        KDKPtr<KDKLocaleIO> stream;
        if (KDKCreateLocaleIO(env.root.get(), &stream) &&
            stream->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
            stream->Write("killed", 1, 6, nullptr);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadTextFile(path), "through the link");
    EXPECT_EQ(FolderNames().size(), 3u) << "the killed save's temporary file";
    ASSERT_TRUE(save(path, "next"));
    EXPECT_EQ(ReadTextFile(path), "next");
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"data.bin", "link.bin"}));
}

} // namespace
