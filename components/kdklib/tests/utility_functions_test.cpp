// The SDK's small utilities the vote view uses: whole text files and text streams, a string of a
// resource document, the yes/no box, centring a window, drawing an image fitted into a rectangle,
// a text setting and the narrow copy of a text.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FakeWindowServices.h"
#include "KGSGraphicsFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "SdkTest.h"
#include "images/KGSBitmapImageImpl.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKObjectModel.h"
#include "kdk/KDKSettings.h"
#include "kdk/KDKTextFile.h"
#include "kdk/KDKWindowFunctions.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSGraphics.h"
#include "kpl/registry.h"
#include "kpl/text.h"

namespace {

using namespace std::string_literals;

// A stream over fixed bytes that claims `claimedSize` as its size, hands out at most `step` bytes
// a read, and fails with `failure` once `failAt` bytes have been read (0: never fails, ends).
class ScriptedStream final : public KOSRefCounted<KOSIO> {
public:
    ScriptedStream(std::string bytes, uint32_t claimedSize, uint32_t step, uint32_t failAt = 0)
        : m_bytes(std::move(bytes)), m_claimedSize(claimedSize), m_step(step), m_failAt(failAt)
    {
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSIO, IID_KOSInterface);
    }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override
    {
        *done = 0;
        if (m_failAt != 0 && m_position >= m_failAt) return Fail(KOS_IO_ERROR_SYSTEM);
        if (m_position >= m_bytes.size()) return Fail(KOS_IO_ERROR_END);
        const auto n = static_cast<uint32_t>(std::min<size_t>({count * elementSize, m_step, m_bytes.size() - m_position}));
        std::copy_n(m_bytes.data() + m_position, n, static_cast<char*>(buffer));
        m_position += n;
        *done = n / elementSize;
        return true;
    }
    bool SetPosition(uint32_t position) override
    {
        m_position = position;
        return true;
    }
    bool GetPosition(uint32_t* position) override
    {
        *position = m_position;
        return true;
    }
    bool GetSize(uint32_t* size) override
    {
        *size = m_claimedSize;
        return true;
    }
    uint32_t GetLastError() override { return m_error; }

    bool GetName(KOSString** out) override
    {
        *out = nullptr;
        return false;
    }
    uint32_t GetMode() override { return KOS_IO_READ; }
    bool Open(const char16_t*, uint32_t) override { return false; }
    bool Close() override { return true; }
    bool IsOpen() override { return true; }
    bool SetTimeout(uint32_t) override { return false; }
    bool GetTimeout(uint32_t*) override { return false; }
    bool Write(const void*, uint32_t, uint32_t, uint32_t* done) override
    {
        *done = 0;
        return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    }
    bool SeekForward(uint32_t, uint32_t*) override { return false; }
    bool SeekBackward(uint32_t, uint32_t*) override { return false; }
    bool Flush() override { return false; }

private:
    bool Fail(uint32_t code)
    {
        m_error = code;
        return false;
    }

    const std::string m_bytes;
    const uint32_t m_claimedSize, m_step, m_failAt;
    uint32_t m_position = 0;
    uint32_t m_error = KOS_IO_ERROR_NONE;
};

KDKPtr<KOSIO> Stream(std::string bytes, uint32_t claimedSize, uint32_t step, uint32_t failAt = 0)
{
    KDKPtr<KOSIO> stream;
    stream.Attach(new ScriptedStream(std::move(bytes), claimedSize, step, failAt));
    return stream;
}

class UtilityFunctionsTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        ASSERT_TRUE(KDKIOFactory.IsValid() && KDKSystem.IsValid() && KDKXMLFactory.IsValid());
        m_dir = ::testing::TempDir() + "kdkutil.XXXXXX";
        ASSERT_NE(mkdtemp(m_dir.data()), nullptr);
        m_path = m_dir + "/text.txt";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(m_dir);
        KDKEventFactory.Release();
        KDKXMLFactory.Release();
        KDKSystem.Release();
        KDKIOFactory.Release();
        SdkTest::TearDown();
    }

    std::u16string Path() const { return kpl::FromUtf8(m_path); }
    // The file's text as loaded; nullopt (and the out string untouched) when the load fails.
    std::optional<std::u16string> Load()
    {
        KDKString text(u"untouched");
        if (!KDKReadTextFile(Path().c_str(), text)) {
            EXPECT_EQ(Text(text), u"untouched");
            return std::nullopt;
        }
        return Text(text);
    }
    void WriteBytes(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }

    std::string m_dir, m_path;
};

TEST_F(UtilityFunctionsTest, SavedTextLoadsBackAndBothByteOrdersLoadTheSameText)
{
    for (const std::u16string& text : {u""s, u"plain"s, u"Gr\u00FC\u00DFe \u263B \U0001D11E\r\nline 2"s}) {
        ASSERT_TRUE(KDKSaveTextFile(text.c_str(), Path().c_str()));
        EXPECT_EQ(Load(), text) << "saved and loaded";

        std::ifstream in(m_path, std::ios::binary);
        std::string little((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(little.size(), 2u);
        EXPECT_EQ(little.substr(0, 2), "\xFF\xFE");
        std::string big = little;
        for (size_t i = 0; i + 1 < big.size(); i += 2) std::swap(big[i], big[i + 1]);
        WriteBytes(big);
        EXPECT_EQ(Load(), text) << "the FE FF twin";
    }
    WriteBytes("\xEF\xBB\xBFno mark \xE2\x98\xBB");
    EXPECT_EQ(Load(), u"\uFEFFno mark \u263B") << "without FF FE or FE FF the whole file is UTF-8";
}

TEST_F(UtilityFunctionsTest, ATextLongerThanTheLimitIsRefusedWhole)
{
    // Sparse files: the limit is reached without writing it.
    struct Case {
        const char* what;
        std::string start;
        uint64_t size;
        bool loads;
    } cases[] = {
        {"UTF-16 at the limit", "\xFF\xFE", KDK_TEXT_MAX_BYTES + 2ull, true},
        {"UTF-16 one byte over", "\xFF\xFE", KDK_TEXT_MAX_BYTES + 3ull, false},
        {"UTF-8 at the limit", "a", KDK_TEXT_MAX_BYTES, true},
        {"UTF-8 one byte over", "a", KDK_TEXT_MAX_BYTES + 1ull, false},
        {"UTF-8 of 5 GB", "a", 5ull << 30, false},
    };
    for (const Case& c : cases) {
        WriteBytes(c.start);
        std::filesystem::resize_file(m_path, c.size);
        EXPECT_EQ(Load().has_value(), c.loads) << c.what;
    }
}

TEST_F(UtilityFunctionsTest, StreamsAreReadAcrossShortReadsAndAShortOrFailingStreamIsNotTaken)
{
    const std::string utf16 = "A\0\xE9\0\x3B\x26"s;
    const auto size = static_cast<uint32_t>(utf16.size());
    struct Case {
        const char* what;
        KDKPtr<KOSIO> stream;
        bool little;
        std::optional<std::u16string> text;
    } cases[] = {
        {"one byte a read", Stream(utf16, size, 1), true, u"prefix A\u00E9\u263B"},
        {"three bytes a read", Stream(utf16, size, 3), true, u"prefix A\u00E9\u263B"},
        {"an odd last byte", Stream(utf16 + "x", size + 1, 2), true, u"prefix A\u00E9\u263B"},
        {"big-endian", Stream("\0A\x26\x3B"s, 4, 2), false, u"prefix A\u263B"},
        {"a failing read", Stream(utf16, size, 2, 4), true, std::nullopt},
    };
    for (Case& c : cases) {
        KDKString text(u"prefix ");
        EXPECT_EQ(KDKReadUTF16Text(c.stream.Get(), c.little, text), c.text.has_value()) << c.what;
        EXPECT_EQ(Text(text), c.text.value_or(u"prefix ")) << c.what;
    }

    struct Narrow {
        const char* what;
        uint32_t claimed, step, failAt;
        std::optional<std::u16string> text;
    } narrow[] = {
        {"whole, two bytes a read", 7, 2, 0, u"Gr\u00FC\u00DFe"},
        {"fewer bytes than the size says", 12, 4, 0, std::nullopt},
        {"a failing read", 7, 2, 4, std::nullopt},
    };
    for (const Narrow& c : narrow) {
        const KDKPtr<KOSIO> stream = Stream("Gr\xC3\xBC\xC3\x9F" "e", c.claimed, c.step, c.failAt);
        stream->SetPosition(5);
        KDKString text(u"untouched");
        EXPECT_EQ(KDKReadUTF8Text(stream.Get(), text), c.text.has_value()) << c.what;
        EXPECT_EQ(Text(text), c.text.value_or(u"untouched")) << c.what;
    }
}

TEST_F(UtilityFunctionsTest, AResourceStringIsTheFirstOfItsNameInTheStringTable)
{
    KDKPtr<KOSXMLDocument> document;
    ASSERT_TRUE(KDKXMLFromString(u"<RESOURCE><STRING NAME=\"A\">outside the table</STRING><STRINGTABLE>"
                                 u"<TEXT NAME=\"B\">not a string</TEXT>"
                                 u"<STRING NAME=\"A\">first</STRING><STRING NAME=\"A\">second</STRING>"
                                 u"<STRING NAME=\"E\"/><STRING NAME=\"a\">lower</STRING></STRINGTABLE></RESOURCE>",
                                 &document));
    struct Case {
        const char16_t* name;
        std::optional<std::u16string> text;
    } cases[] = {
        {u"A", u"first"}, {u"a", u"lower"}, {u"E", u""}, {u"B", std::nullopt}, {u"Z", std::nullopt},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSString> text;
        EXPECT_EQ(KDKFindResourceString(document.Get(), c.name, &text), c.text.has_value()) << kpl::ToUtf8(c.name);
        EXPECT_EQ(text.IsValid(), c.text.has_value());
        if (text.IsValid() && c.text) {
            EXPECT_EQ(std::u16string(text->GetBuffer()), *c.text);
        }
    }

    KDKPtr<KOSXMLDocument> bare;
    ASSERT_TRUE(KDKXMLFromString(u"<RESOURCE><STRING NAME=\"A\">no table</STRING></RESOURCE>", &bare));
    KDKPtr<KOSString> text;
    EXPECT_FALSE(KDKFindResourceString(bare.Get(), u"A", &text));
    EXPECT_FALSE(KDKFindResourceString(nullptr, u"A", &text));
    EXPECT_FALSE(text.IsValid());
}

// The SDK's window system and factory pointers on test doubles for the life of the fixture.
class WindowUtilityTest : public UtilityFunctionsTest {
protected:
    void SetUp() override
    {
        UtilityFunctionsTest::SetUp();
        m_system = new FakeWindowSystem();
        m_factory = new FakeWindowFactory();
        KDKWindowSystem.Attach(m_system);
        KDKWindowFactory.Attach(m_factory);
    }
    void TearDown() override
    {
        KDKWindowFactory.Release();
        KDKWindowSystem.Release();
        UtilityFunctionsTest::TearDown();
    }

    FakeWindowSystem* m_system = nullptr;    // held by KDKWindowSystem
    FakeWindowFactory* m_factory = nullptr;  // held by KDKWindowFactory
};

TEST_F(WindowUtilityTest, TheYesNoBoxHasYesAndNoAndGivesBackTheAnswer)
{
    KDKPtr<FakeWindow> parent;
    parent.Attach(new FakeWindow(7));
    for (const uint32_t answer : {KWS_MESSAGE_YES, KWS_MESSAGE_NO}) {
        m_factory->answer = answer;
        EXPECT_EQ(KDKAskYesNo(parent.Get(), u"Vote", u"Stop the test?"), answer);
        EXPECT_EQ(m_factory->lastTitle, u"Vote");
        EXPECT_EQ(m_factory->lastText, u"Stop the test?");
        EXPECT_EQ(m_factory->lastFlags, 12u) << "Yes and No, no icon";
        ASSERT_TRUE(m_factory->lastBox.IsValid());
        EXPECT_EQ(m_factory->lastBox->Calls(), std::vector<std::string>{"DoModal(7)"}) << "modal over the parent";
    }
    KDKWindowFactory.Release();
    EXPECT_EQ(KDKAskYesNo(parent.Get(), u"Vote", u"Stop the test?"), 0u) << "no box without a window factory";
}

TEST_F(WindowUtilityTest, AWindowIsCentredOnTheWorkAreaOfTheDefaultMonitor)
{
    struct Case {
        KOSRECT workArea;
        float width, height;
        const char* position;
    } cases[] = {
        {{1920, 0, 3840, 1040}, 200, 100, "SetPosition(2780, 470)"},
        {{0, 0, 1920, 1040}, 1920, 1040, "SetPosition(0, 0)"},
        {{0, 0, 1920, 1040}, 2000, 1100, "SetPosition(-40, -30)"},
        {{0, 0, 101, 101}, 100, 100, "SetPosition(0, 0)"},
    };
    for (const Case& c : cases) {
        m_system->workArea = c.workArea;
        KDKPtr<FakeWindow> window;
        window.Attach(new FakeWindow(1));
        window->width = c.width;
        window->height = c.height;
        KDKCenterWindow(window.Get());
        EXPECT_EQ(window->Calls(), std::vector<std::string>{c.position}) << c.width << " x " << c.height;
    }
    KDKCenterWindow(nullptr);
}

// Fitted drawing on a bitmap context of the graphics module, seen in its pixels.
class DrawFittedTest : public ::testing::Test {
protected:
    void SetUp() override { KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl()); }
    void TearDown() override { KDKGraphicsFactory.Release(); }

    static KDKPtr<KGSImage> Solid(uint32_t w, uint32_t h)
    {
        const std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, kRed);
        auto* image = new KGSBitmapImageImpl(w, h);
        image->SetPixels(pixels.data());
        KDKPtr<KGSImage> held;
        held.Attach(image);
        return held;
    }
    // The rectangle (left, top, right, bottom) the red pixels of a 400 x 400 context cover after
    // drawing `image` fitted into the corners given; "none" when nothing is red.
    static std::string DrawnRect(KGSImage* image, float x1, float y1, float x2, float y2)
    {
        KDKPtr<KGSGraphics> graphics;
        EXPECT_TRUE(KDKGraphicsFactory->CreateBitmapGraphics(400, 400, &graphics));
        KDKDrawImageFitted(graphics.Get(), image, x1, y1, x2, y2);
        KGSImage* drawn = nullptr;  // lent by the context
        EXPECT_TRUE(graphics->GetImage(&drawn));
        KDKPtr<KGSBitmapImage> bitmap;
        EXPECT_TRUE(drawn->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        std::vector<uint32_t> pixels(400 * 400);
        EXPECT_TRUE(bitmap->GetPixels(pixels.data()));
        int left = 400, top = 400, right = -1, bottom = -1;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x)
                if (pixels[static_cast<size_t>(y) * 400 + x] == kRed) {
                    left = std::min(left, x), top = std::min(top, y);
                    right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
                }
        if (right < 0) return "none";
        return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
               std::to_string(bottom);
    }

    static constexpr uint32_t kRed = 0xFFFF0000u;
};

TEST_F(DrawFittedTest, TheImageShrinksButNeverGrowsKeepsItsShapeAndIsCentred)
{
    const KDKPtr<KGSImage> small = Solid(100, 50), large = Solid(800, 400), tall = Solid(100, 800);
    struct Case {
        const char* what;
        KGSImage* image;
        float x1, y1, x2, y2;
        const char* drawn;
    } cases[] = {
        {"small: its own size, centred", small.Get(), 0, 0, 400, 400, "150,175,250,225"},
        {"large: halved to the width", large.Get(), 0, 0, 400, 400, "0,100,400,300"},
        {"corners given the other way round", large.Get(), 400, 400, 0, 0, "0,100,400,300"},
        {"tall: shrunk to the height", tall.Get(), 0, 0, 400, 400, "175,0,225,400"},
        {"an offset rectangle", small.Get(), 100, 200, 300, 300, "150,225,250,275"},
        {"no image", nullptr, 0, 0, 400, 400, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(DrawnRect(c.image, c.x1, c.y1, c.x2, c.y2), c.drawn) << c.what;
    KDKDrawImageFitted(nullptr, small.Get(), 0, 0, 400, 400);
}

class SettingTextTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        m_dir = ::testing::TempDir() + "kdksettext.XXXXXX";
        ASSERT_NE(mkdtemp(m_dir.data()), nullptr);
        ASSERT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, m_dir + "/machine.db"), kpl::ERROR_SUCCESS);
        KDKSystem.Attach(KOSSystemImpl::Create());
        ASSERT_TRUE(KDKSystem.IsValid());
    }
    void TearDown() override
    {
        KDKSystem.Release();
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "");
        std::filesystem::remove_all(m_dir);
        SdkTest::TearDown();
    }

    std::string m_dir;
};

TEST_F(SettingTextTest, ATextSettingIsReadUpToItsEndOnlyWhenItHoldsText)
{
    const KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_APPLICATIONS, u"KVM\\Results");
    ASSERT_TRUE(key.IsValid());
    struct Case {
        const char* what;
        std::string bytes;  // stored as they are when `stored`
        bool stored;
        std::optional<std::u16string> text;
    } cases[] = {
        {"with its terminating 0", "L\0a\0y\0\0\0"s, true, u"Lay"},
        {"without one", "\x3B\x26"s, true, u"\u263B"},
        {"an odd last byte", "O\0K\0!"s, true, u"OK"},
        {"only the terminating 0", "\0\0"s, true, std::nullopt},
        {"empty", ""s, true, std::nullopt},
        {"missing", ""s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::u16string name = kpl::FromUtf8(c.what);
        if (c.stored) {
            ASSERT_TRUE(KDKWriteSettingBytes(key.Get(), name.c_str(), c.bytes.data(), static_cast<uint32_t>(c.bytes.size())))
                << c.what;
        }
        KDKPtr<KOSString> text;
        EXPECT_EQ(KDKGetSettingText(key.Get(), name.c_str(), &text), c.text.has_value()) << c.what;
        ASSERT_EQ(text.IsValid(), c.text.has_value()) << c.what;
        if (c.text) {
            EXPECT_EQ(std::u16string(text->GetBuffer()), *c.text) << c.what;
        }
    }
    KDKPtr<KOSString> text;
    EXPECT_FALSE(KDKGetSettingText(nullptr, u"with its terminating 0", &text));
    EXPECT_FALSE(text.IsValid());
}

TEST(WideToNarrow, GivesUtf8AndAnEmptyTextForNothingToConvert)
{
    struct Case {
        const char16_t* text;
        std::string narrow;
    } cases[] = {
        {nullptr, ""},
        {u"", ""},
        {u"plain", "plain"},
        {u"Gr\u00FC\u00DFe \u263B \U0001D11E", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\xBB \xF0\x9D\x84\x9E"},
        {u"cut \xD834", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KDKWideToNarrow(c.text), c.narrow) << (c.text != nullptr ? kpl::ToUtf8(c.text) : "null");
}

} // namespace
