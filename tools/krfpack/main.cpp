// kavra-krfpack <source folder> <package.krf>
//
// Packs a resource package from its source folder: every regular file below the folder becomes
// an entry named by its path inside the folder, with '/' between folders. The base document
// "resource.xml" comes first, then the localized documents "resource[<locale>].xml", then every
// other file, each group ordered by name, so that the same sources always give the same package.
// The resource documents must be well-formed XML. The package is written beside its final name
// and renamed into place when complete, so a failed run never leaves a package that looks done.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KOSFileIOImpl.h"
#include "KOSRef.h"
#include "KOSXMLFactoryImpl.h"
#include "KOSZipFileIOImpl.h"
#include "kpl/text.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    int group;        // 0 the base document, 1 a localized document, 2 anything else
    std::string name; // UTF-8, '/' between folders
    fs::path file;
};

int GroupOf(const std::string& name)
{
    if (name == "resource.xml") return 0;
    if (name.rfind("resource[", 0) == 0 && name.size() > 13 && name.compare(name.size() - 5, 5, "].xml") == 0) return 1;
    return 2;
}

bool Fail(const std::string& message)
{
    std::fprintf(stderr, "kavra-krfpack: %s\n", message.c_str());
    return false;
}

bool CheckDocument(const fs::path& file)
{
    KOSRef<KOSXMLFactoryImpl> factory(KOSXMLFactoryImpl::Create());
    KOSRef<KOSXMLDocument> document;
    KOSRef<KOSFileIOImpl> stream(KOSFileIOImpl::Create());
    if (!factory || !stream || !factory->CreateDocument(document.out())) return Fail("out of memory");
    if (!stream->Open(kpl::FromUtf8(file.string()).c_str(), KOS_IO_READ)) return Fail("cannot read " + file.string());
    const bool loaded = document->Load(stream.get());
    stream->Close();
    return loaded || Fail(file.string() + " is not a well-formed XML document");
}

bool AddEntry(KOSZipFileIOImpl* zip, const Entry& entry)
{
    std::ifstream in(entry.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return Fail("cannot read " + entry.file.string());
    std::u16string name;
    if (!kpl::Utf8ToUtf16(entry.name, name)) return Fail("entry name is not UTF-8: " + entry.file.string());
    uint32_t written = 0;
    if (!zip->OpenEntry(name.c_str())) return Fail("cannot start entry " + entry.name);
    const bool ok = bytes.empty() || zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), &written);
    if (!zip->CloseEntry() || !ok) return Fail("cannot write entry " + entry.name);
    return true;
}

bool Pack(const fs::path& source, const fs::path& output)
{
    std::error_code error;
    if (!fs::is_directory(source, error)) return Fail("no such folder: " + source.string());
    std::vector<Entry> entries;
    for (auto it = fs::recursive_directory_iterator(source, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string name = fs::relative(it->path(), source).generic_string();
        entries.push_back({GroupOf(name), name, it->path()});
    }
    if (error) return Fail("cannot list " + source.string() + ": " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.group != b.group ? a.group < b.group : a.name < b.name; });
    for (const Entry& entry : entries)
        if (entry.group != 2 && !CheckDocument(entry.file)) return false;
    if (entries.empty()) return Fail("nothing to pack in " + source.string());

    fs::create_directories(output.parent_path(), error);
    const fs::path partial = output.string() + ".partial";
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    if (!zip || !zip->Open(kpl::FromUtf8(partial.string()).c_str(), KOS_IO_WRITE | KOS_IO_CREATE))
        return Fail("cannot create " + partial.string());
    bool ok = true;
    for (const Entry& entry : entries) {
        if (!AddEntry(zip.get(), entry)) {
            ok = false;
            break;
        }
    }
    if (!zip->Close()) ok = ok && Fail("cannot finish " + partial.string());
    if (ok) fs::rename(partial, output, error);
    if (!ok || error) {
        fs::remove(partial, error);
        return ok && Fail("cannot write " + output.string());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavra-krfpack <source folder> <package.krf>\n");
        return 2;
    }
    return Pack(argv[1], argv[2]) ? 0 : 1;
}
