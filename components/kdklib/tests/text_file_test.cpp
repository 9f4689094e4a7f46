// Reading whole text files: UTF-16 in either byte order after its mark, UTF-8 otherwise.
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "KOSIOFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "SdkTest.h"
#include "kdk/KDKTextFile.h"
#include "kpl/text.h"

class KDKTextFileTest : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KDKSystem.Attach(KOSSystemImpl::Create());
        ASSERT_TRUE(KDKIOFactory.IsValid() && KDKSystem.IsValid());
        m_path = ::testing::TempDir() + "kdk-text-" + std::to_string(getpid()) + ".txt";
    }
    void TearDown() override
    {
        std::remove(m_path.c_str());
        KDKSystem.Release();
        KDKIOFactory.Release();
        SdkTest::TearDown();
    }
    // Writes the bytes and reads them back; nullopt when the read fails.
    std::optional<std::u16string> Read(const std::string& bytes)
    {
        std::ofstream(m_path, std::ios::binary) << bytes;
        KDKString text(u"untouched");
        if (!KDKReadTextFile(kpl::FromUtf8(m_path).c_str(), text)) {
            EXPECT_EQ(Text(text), u"untouched");
            return std::nullopt;
        }
        return Text(text);
    }

    std::string m_path;
};

TEST_F(KDKTextFileTest, ReadsEachEncodingByItsMark)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"UTF-16 little-endian", "\xFF\xFE" "A\0\xE9\0\x3B\x26"s, u"A\u00E9\u263B"},
        {"UTF-16 big-endian", "\xFE\xFF" "\0A\0\xE9\x26\x3B"s, u"A\u00E9\u263B"},
        {"UTF-8 from its first byte", "Gr\xC3\xBC\xC3\x9F" "e"s, u"Gr\u00FC\u00DFe"},
        {"a single byte", "x"s, u"x"},
        {"a lone mark", "\xFF\xFE"s, u""},
        {"an odd last byte is dropped", "\xFF\xFE" "A\0B"s, u"A"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), std::optional<std::u16string>(c.text)) << c.what;
}

TEST_F(KDKTextFileTest, AnEmptyOrMissingFileIsNotRead)
{
    EXPECT_EQ(Read(""), std::nullopt);
    std::remove(m_path.c_str());
    KDKString text(u"untouched");
    EXPECT_FALSE(KDKReadTextFile(kpl::FromUtf8(m_path).c_str(), text));
    EXPECT_FALSE(KDKReadTextFile(nullptr, text));
    EXPECT_EQ(Text(text), u"untouched");
}
