// The advertisement datagram: its bytes, field by field, and the datagrams the reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KNSAdvertisement.h"

namespace {

constexpr GUID kId = kpl::MakeGuid("{01020304-0506-0708-090A-0B0C0D0E0F10}");

using Bytes = std::vector<uint8_t>;

uint32_t Big32(const Bytes& b, size_t at) { return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; }

} // namespace

TEST(Advertisement, AnEmptyPayloadGives545BytesEndingInAZeroByte)
{
    const Bytes d = KNSEncodeAdvertisement(kId, 0x11223344, u"Ab", nullptr, 0);
    ASSERT_EQ(d.size(), 545u);
    const Bytes head = {0, 0, 0, 1, 0, 0, 0x02, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                        0x11, 0x22, 0x33, 0x44, 0, 'A', 0, 'b', 0, 0};
    EXPECT_EQ(Bytes(d.begin(), d.begin() + head.size()), head);
    for (size_t i = head.size(); i < 540; ++i) ASSERT_EQ(d[i], 0) << i;
    EXPECT_EQ(Big32(d, 540), 0u);
    EXPECT_EQ(d[544], 0);
}

TEST(Advertisement, TenBytesOfPayloadGive554BytesAndLongNamesAreCutAt255)
{
    const Bytes payload = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::u16string name(300, u'x');
    const Bytes d = KNSEncodeAdvertisement(kId, 7, name, payload.data(), 10);
    ASSERT_EQ(d.size(), 554u);
    EXPECT_EQ(Big32(d, 4), 554u);
    EXPECT_EQ(Big32(d, 540), 10u);
    EXPECT_EQ(Bytes(d.begin() + 544, d.end()), payload);
    EXPECT_EQ(d[28 + 2 * 254 + 1], 'x');
    EXPECT_EQ(d[28 + 2 * 255], 0); // the terminator in the last unit
    EXPECT_EQ(d[28 + 2 * 255 + 1], 0);

    KNSAdvertisement read;
    ASSERT_TRUE(KNSDecodeAdvertisement(d.data(), d.size(), read));
    EXPECT_EQ(read.name, std::u16string(255, u'x'));
    EXPECT_EQ(read.serviceId, kId);
    EXPECT_EQ(read.instance, 7u);
    EXPECT_EQ(read.payload, payload);
}

TEST(Advertisement, TheReaderRefusesDatagramsThatAreNotWholeAndValid)
{
    const Bytes valid = KNSEncodeAdvertisement(kId, 1, u"Room", nullptr, 0);
    const Bytes withPayload = KNSEncodeAdvertisement(kId, 1, u"Room", "abc", 3);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    auto changed = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    cases.push_back({"format 2", changed(valid, 3, 2)});
    cases.push_back({"length field not its size", changed(valid, 7, 0x20)});
    cases.push_back({"no zero byte after an empty payload", changed(valid, 544, 1)});
    cases.push_back({"payload size not the length's", changed(withPayload, 543, 4)});
    cases.push_back({"empty name", changed(changed(valid, 28, 0), 29, 0)});
    Bytes unterminated = valid;
    for (size_t i = 28; i < 540; i += 2) unterminated[i + 1] = 'z';
    cases.push_back({"name without terminator", unterminated});
    cases.push_back({"0 bytes", {}});
    cases.push_back({"shorter than a header", Bytes(valid.begin(), valid.begin() + 544)});
    Bytes joined = valid;
    joined.insert(joined.end(), valid.begin(), valid.end());
    cases.push_back({"two datagrams joined", joined});
    for (const Case& c : cases) {
        KNSAdvertisement read;
        EXPECT_FALSE(KNSDecodeAdvertisement(c.bytes.data(), c.bytes.size(), read)) << c.what;
    }
    KNSAdvertisement read;
    EXPECT_TRUE(KNSDecodeAdvertisement(valid.data(), valid.size(), read));
    EXPECT_TRUE(KNSDecodeAdvertisement(withPayload.data(), withPayload.size(), read));
}
