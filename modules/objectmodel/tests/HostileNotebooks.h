// Hostile notebooks, made here rather than kept as files: packages that hold far more than their
// size (attribute and element floods, a zip bomb in each kind of entry), records that share data
// or repeat a name, and entries whose check sums are wrong. The reader must refuse each (4) or
// open it within bounds; the tests, the benchmark and the fuzz seeds all take them from here.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

// A zip archive built record by record, so that records can share data, repeat names or carry
// wrong check sums.
struct Record {
    std::string name;
    std::string data; // raw deflate
    uint32_t crc = 0;
    uint32_t size = 0;  // uncompressed
    int sameAs = -1;    // the central record points at the local record of this earlier one
};

inline void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
}
inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// `count` copies of `unit`, deflated as raw deflate at the highest level.
inline std::string Deflate(const std::string& unit, size_t count = 1)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    std::string out, block;
    while (block.size() < (1u << 20) && count > 1 && block.size() / unit.size() < count) block += unit;
    if (block.empty()) block = unit;
    const size_t perBlock = block.size() / unit.size();
    char buffer[1 << 16];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(perBlock, count - done);
        done += n;
        z.next_in = reinterpret_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(n * unit.size());
        const int flush = done == count ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    }
    deflateEnd(&z);
    return out;
}

// The check sum of `count` copies of `unit`.
inline uint32_t Crc(const std::string& unit, size_t count = 1)
{
    uLong crc = crc32(0, nullptr, 0);
    for (size_t i = 0; i < count; ++i) crc = crc32(crc, reinterpret_cast<const Bytef*>(unit.data()), static_cast<uInt>(unit.size()));
    return static_cast<uint32_t>(crc);
}

inline Record Entry(std::string name, const std::string& content)
{
    return {std::move(name), Deflate(content), Crc(content), static_cast<uint32_t>(content.size())};
}

// An entry of `count` copies of `unit`: a few hundred kilobytes that inflate to `count` units.
inline Record Bomb(std::string name, const std::string& unit, size_t count)
{
    return {std::move(name), Deflate(unit, count), Crc(unit, count), static_cast<uint32_t>(unit.size() * count)};
}

inline std::string Zip(const std::vector<Record>& records)
{
    std::string out, central;
    std::vector<uint32_t> offsets;
    for (const Record& r : records) {
        const uint32_t offset = r.sameAs >= 0 ? offsets.at(static_cast<size_t>(r.sameAs)) : static_cast<uint32_t>(out.size());
        offsets.push_back(offset);
        if (r.sameAs < 0) {
            Put32(out, 0x04034b50);
            Put16(out, 20), Put16(out, 0x0800), Put16(out, 8), Put16(out, 0), Put16(out, 0x21);
            Put32(out, r.crc), Put32(out, static_cast<uint32_t>(r.data.size())), Put32(out, r.size);
            Put16(out, static_cast<uint32_t>(r.name.size())), Put16(out, 0);
            out += r.name;
            out += r.data;
        }
        Put32(central, 0x02014b50);
        Put16(central, 20), Put16(central, 20), Put16(central, 0x0800), Put16(central, 8), Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, r.crc), Put32(central, static_cast<uint32_t>(r.data.size())), Put32(central, r.size);
        Put16(central, static_cast<uint32_t>(r.name.size())), Put16(central, 0), Put16(central, 0);
        Put16(central, 0), Put16(central, 0), Put32(central, 0), Put32(central, offset);
        central += r.name;
    }
    const auto at = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0), Put16(out, 0);
    Put16(out, static_cast<uint32_t>(records.size())), Put16(out, static_cast<uint32_t>(records.size()));
    Put32(out, static_cast<uint32_t>(central.size())), Put32(out, at), Put16(out, 0);
    return out;
}

// objects.xml around the text of one layer of one page, and document metadata items.
inline std::string Objects(const std::string& layer, const std::string& metadata = {})
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0">)" +
           (metadata.empty() ? std::string() : "<METADATA>" + metadata + "</METADATA>") +
           R"(<PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" FILLCOLOR="0xFFFFFFFF" BACKGROUNDMODE="0xFFFFFFFF" CURRENTLAYER="0"><LAYER>)" +
           layer + "</LAYER></PAGE></DOCUMENT></OBJECTS>";
}

// objects.xml of `pages` pages, each holding `layer` in its one layer.
inline std::string Pages(const std::string& layer, int pages)
{
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><OBJECTS VERSION="4.0.0.0"><DOCUMENT CURRENTPAGE="0">)";
    for (int i = 0; i < pages; ++i)
        text += R"(<PAGE X="0" Y="0" WIDTH="1024" HEIGHT="768" THETA="0" FILLCOLOR="0xFFFFFFFF" BACKGROUNDMODE="0xFFFFFFFF" CURRENTLAYER="0"><LAYER>)" +
                layer + "</LAYER></PAGE>";
    return text + "</DOCUMENT></OBJECTS>";
}

inline std::string Repeat(const std::string& unit, size_t count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// An element with `count` attributes of distinct names.
inline std::string ManyAttributes(size_t count)
{
    std::string out = R"(<RECTANGLE X="1" Y="1" WIDTH="5" HEIGHT="5")";
    for (size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"1\"";
    return out + "/>";
}

struct Notebook {
    std::string name;
    std::function<std::string()> make; // the package's bytes
};

// objects.xml of `megabytes` MiB of spaces inside the DOCUMENT element: well-formed, and a few
// dozen kilobytes deflated.
inline Record SpacesObjects(size_t megabytes)
{
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><OBJECTS VERSION="4.0.0.0"><DOCUMENT>)";
    const std::string tail = "</DOCUMENT></OBJECTS>";
    const std::string spaces(size_t{1} << 20, ' ');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string data;
    char buffer[1 << 16];
    uLong crc = crc32(0, nullptr, 0);
    auto feed = [&](const std::string& bytes, int flush) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            data.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (size_t i = 0; i < megabytes; ++i) feed(spaces, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return {"objects.xml", data, static_cast<uint32_t>(crc),
            static_cast<uint32_t>(head.size() + tail.size() + megabytes * spaces.size())};
}

// Every hostile notebook, each made only when asked for; each inflates to far more than the
// reader takes from a package of its size (32 MiB), or carries records the reader refuses.
inline std::vector<Notebook> Notebooks()
{
    static const std::string zeros(1024, '\0');
    static const std::string rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs24 text\par})";
    static const std::string folder =
        R"(<ITEM NAME="ATTACHMENT" TYPE="ATTACHMENT" DIRECTORY="1" SRC="attachments/1"/>)";
    std::vector<Notebook> out;
    auto add = [&](std::string name, std::function<std::vector<Record>()> records) {
        out.push_back({std::move(name), [records] { return Zip(records()); }});
    };
    using Records = std::vector<Record>;

    // One element of 100,000 attributes; 12,000 elements of 200 on 12 pages (2.4 million).
    add("attribute-flood-one-element", [] { return Records{Entry("objects.xml", Objects(ManyAttributes(100'000)))}; });
    add("attribute-flood-pages",
        [] { return Records{Entry("objects.xml", Pages(Repeat(ManyAttributes(200), 1000), 12))}; });
    // Two million empty elements in one layer; a million spread over 100 pages.
    add("empty-elements", [] { return Records{Entry("objects.xml", Objects(Repeat("<a/>", 2'000'000)))}; });
    add("empty-elements-pages", [] { return Records{Entry("objects.xml", Pages(Repeat("<b/>", 10'000), 100))}; });
    // A zip bomb in each kind of entry: 48 MiB behind a few dozen kilobytes.
    add("bomb-objects", [] { return Records{SpacesObjects(48)}; });
    add("bomb-picture", [] {
        return Records{Entry("objects.xml", Objects(R"(<IMAGE X="0" Y="0" WIDTH="10" HEIGHT="10" SRC="images/image1.png"/>)")),
                       Bomb("images/image1.png", zeros, 48 * 1024)};
    });
    add("bomb-text", [] {
        return Records{Entry("objects.xml", Objects(R"(<TEXT X="0" Y="0" WIDTH="100" HEIGHT="20" RTF="texts/text1.rtf"/>)")),
                       Bomb("texts/text1.rtf", std::string(1024, 'x'), 48 * 1024)};
    });
    add("bomb-clip", [] {
        return Records{
            Entry("objects.xml", Objects(R"(<MULTIMEDIA X="0" Y="0" WIDTH="10" HEIGHT="10" CLIP="clips/clip1.wav"/>)")),
            Bomb("clips/clip1.wav", zeros, 48 * 1024)};
    });
    add("bomb-attachment-file", [] {
        return Records{
            Entry("objects.xml",
                  Objects("", R"(<ITEM NAME="ATTACHMENT" TYPE="ATTACHMENT" DIRECTORY="0" SRC="attachments/1/big.bin"/>)")),
            Bomb("attachments/1/big.bin", zeros, 48 * 1024)};
    });
    add("bomb-attachment-folder", [] {
        // Eight files of 8 MiB, each within what one file may be.
        Records records{Entry("objects.xml", Objects("", folder))};
        for (int i = 0; i < 8; ++i) records.push_back(Bomb("attachments/1/f" + std::to_string(i) + ".bin", zeros, 8 * 1024));
        return records;
    });
    add("overlapping-records", [] {
        // A hundred central records of one local record of 16 MiB.
        Records records{Entry("objects.xml", Objects("", folder))};
        const Record shared = Bomb("attachments/1/f00.bin", zeros, 16 * 1024);
        records.push_back(shared);
        for (int i = 1; i < 100; ++i) {
            Record copy = shared;
            copy.name = "attachments/1/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin";
            copy.data.clear();
            copy.sameAs = 1;
            records.push_back(copy);
        }
        return records;
    });
    add("duplicate-records", [] {
        return Records{Entry("objects.xml", Objects("")), Entry("objects.xml", Objects(Repeat("<a/>", 10)))};
    });
    add("bad-crc-objects", [] {
        Record bad = Entry("objects.xml", Objects(R"(<RECTANGLE X="1" Y="1" WIDTH="5" HEIGHT="5"/>)"));
        bad.crc ^= 1;
        return Records{bad};
    });
    add("bad-crc-text", [] {
        Record text = Entry("texts/text1.rtf", rtf);
        text.crc ^= 0x100;
        return Records{Entry("objects.xml", Objects(R"(<TEXT X="0" Y="0" WIDTH="100" HEIGHT="20" RTF="texts/text1.rtf"/>)")),
                       text};
    });
    return out;
}

// A sound notebook of the same kinds of entries, which opens: a text and a folder attachment of
// eight files of 1 MiB.
inline std::string SoundNotebook()
{
    const std::string rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs24 text\par})";
    std::vector<Record> records{
        Entry("objects.xml", Objects(R"(<TEXT X="0" Y="0" WIDTH="100" HEIGHT="20" RTF="texts/text1.rtf"/>)",
                                     R"(<ITEM NAME="ATTACHMENT" TYPE="ATTACHMENT" DIRECTORY="1" SRC="attachments/1"/>)")),
        Entry("texts/text1.rtf", rtf)};
    for (int i = 0; i < 8; ++i) records.push_back(Bomb("attachments/1/f" + std::to_string(i) + ".bin", std::string(1024, '\0'), 1024));
    return Zip(records);
}

} // namespace hostile
