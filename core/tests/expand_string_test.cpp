// Placeholder expansion from the core string tables.
#include <map>
#include <string>

#include "KOSCoreGlobals.h"
#include "TestObjects.h"

namespace {

class FakeTable final : public KOSRefCounted<KOSStringTable> {
public:
    explicit FakeTable(std::map<std::u16string, std::u16string> entries) : m_entries(std::move(entries)) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSStringTable, IID_KOSResourceProperty, IID_KOSInterface);
    }
    bool GetKind(KOSString** out) override { return false; }
    const char16_t* GetString(const char16_t* name) override
    {
        auto it = m_entries.find(name);
        return it == m_entries.end() ? nullptr : it->second.c_str();
    }

private:
    std::map<std::u16string, std::u16string> m_entries;
};

class ExpandStringTest : public FactoryTest {
protected:
    void SetUp() override
    {
        FactoryTest::SetUp();
        oem = new FakeTable({{u"X", u"Y"}, {u"BRAND", u"Kavra"}, {u"SELF", u"<%SELF%>"}, {u"PCT", u"%"}});
        common = new FakeTable({{u"X", u"common X"}, {u"PRODUCT", u"The %BRAND% Suite"}});
        kcore::g_oemStringTable = oem;
        kcore::g_commonStringTable = common;
    }
    void TearDown() override
    {
        kcore::g_oemStringTable = nullptr;
        kcore::g_commonStringTable = nullptr;
        oem->Release();
        common->Release();
        FactoryTest::TearDown();
    }
    std::u16string Expand(const char16_t* text)
    {
        Held<KOSString> out;
        EXPECT_TRUE(factory->ExpandString(text, out.out()));
        return out ? std::u16string(out->GetBuffer()) : u"<failed>";
    }

    FakeTable* oem = nullptr;
    FakeTable* common = nullptr;
};

TEST_F(ExpandStringTest, Placeholders)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"Hello %X%!", u"Hello Y!"},               // OEM table first
        {u"100% of %X%", u"100% of Y"},             // unknown candidate's closing sign opens the next
        {u"keep %Z% here", u"keep %Z% here"},       // unknown name stays
        {u"no placeholders", u"no placeholders"},
        {u"50%", u"50%"},                           // a sign without a partner stays
        {u"%PRODUCT%", u"The Kavra Suite"},         // replacement text is scanned again
        {u"%PCT%X%", u"%X%"},                       // a replacement is rescanned from its second unit
        {u"%%", u"%%"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.in), std::u16string(c.out)) << "input length " << std::u16string(c.in).size();
}

TEST_F(ExpandStringTest, SelfReferenceEnds)
{
    std::u16string out = Expand(u"%SELF%");
    // Bounded: as many nested expansions as the limit allows, and the placeholder left at the core.
    EXPECT_EQ(out.size(), 2 * KOSObjectFactoryImpl::kMaxReplacements + 6);
    EXPECT_NE(out.find(u"%SELF%"), std::u16string::npos);
}

TEST_F(ExpandStringTest, WithoutTablesNothingIsReplaced)
{
    kcore::g_oemStringTable = nullptr;
    kcore::g_commonStringTable = nullptr;
    EXPECT_EQ(Expand(u"Hello %X%!"), u"Hello %X%!");
}

} // namespace
