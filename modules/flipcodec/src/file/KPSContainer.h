// The flipchart container: a header and a sequence of named file records, each one embedded file,
// optionally zlib-compressed. Page containers (".fpg") have the same layout. All little-endian,
// Qt's data-stream forms (strings: uint32 byte count or 0xFFFFFFFF, then UTF-16 code units).
//
//   header   int64, int16, string, int32, int32     not interpreted
//   records  until the end of the stream:
//     name      string      the entry's file name; chooses its class (CreateFile)
//     text1-3   3 strings   kept, not interpreted
//     value64   uint64      kept, not interpreted
//     compressed bool
//     size      uint64      bytes of data
//     data      size bytes  when compressed: uint32 big-endian size (a hint only), then zlib
//
// Extraction writes each record into the working folder under its name. Whatever the bytes:
// - a name that is empty, ".", "..", or holds '/' or NUL cannot be written there, so extraction
//   stops at it, as it does at a file that cannot be opened; files are created without following
//   a link planted at the name, and nothing is written outside the folder;
// - data is copied in blocks as far as the stream holds it, never allocated from `size`; an entry
//   over the budget's bound decompressed, a load that would write more than its bound in all or hold
//   more records than its bound stops extraction like a record that cannot be written.
#pragma once

#include <QDataStream>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class KPSObjectRegistry;
class KPSFileLoader;
class KPSNode;
class KPSPrometheanObject;

// What one load may extract: no real flipchart comes near these.
struct KPSExtractionBudget {
    uint64_t maxEntryBytes = 512ull << 20; // one entry, decompressed
    uint64_t maxLoadBytes = 2ull << 30;    // every entry of the load
    uint32_t maxRecords = 100000;
    uint64_t written = 0;
    uint32_t records = 0;
};

// True for an entry name that names a file directly inside a folder.
bool KPSIsPlainEntryName(const QString& name);

class KPSFile {
public:
    explicit KPSFile(QString entryName) : name(std::move(entryName)) {}
    KPSFile(const KPSFile&) = delete;
    KPSFile& operator=(const KPSFile&) = delete;
    virtual ~KPSFile() = default;

    // One file record after its name: writes its data into the folder. 0, or 1 when the record
    // cannot be written (the folder's file, the name, or the budget).
    int32_t Read(const QString& folder, QDataStream& stream, KPSExtractionBudget& budget);
    virtual int32_t ReadContent(const QString& folder, KPSObjectRegistry& registry);

    const QString& GetName() const { return name; }
    const QString& GetPath() const { return path; }

    QString name;
    QString text1, text2, text3;
    uint64_t value64 = 0;
    uint64_t size = 0;
    QString path; // the extracted file, once written

protected:
    // Opens the extracted file (or `file`) for reading without following a link; -1 when it cannot.
    static int OpenForReading(const QString& file);
};

class KPSObjectFile : public KPSFile {
public:
    using KPSFile::KPSFile;
    int32_t ReadContent(const QString& folder, KPSObjectRegistry& registry) override;
};

class KPSResourceFile : public KPSObjectFile {
public:
    KPSResourceFile(QString entryName, QString index) : KPSObjectFile(std::move(entryName)), indexName(std::move(index)) {}
    // Reads the file of the folder named by the entry's name (a resource index names it).
    int32_t ReadContent(const QString& folder, KPSObjectRegistry& registry) override;
    QString indexName;
};

class KPSNodeFile : public KPSFile {
public:
    using KPSFile::KPSFile;
    int32_t ReadContent(const QString& folder, KPSObjectRegistry& registry) override;
};

class KPSPageFile : public KPSFile {
public:
    using KPSFile::KPSFile;
    // Extracts the page container's records into the page folder and reads the page's node file.
    int32_t ReadPage(const QString& pageFolder, KPSObjectRegistry& registry, KPSFileLoader& loader);
    // The part of the name before the first '.', as a decimal number (0 when it is none).
    int32_t GetPageNumber() const;
};

class KPSVersionFile : public KPSFile {
public:
    using KPSFile::KPSFile;
    // The extracted text decoded from Base64, trimmed, up to its first zero byte.
    QString ReadVersionText() const;
};

class KPSInternalLinksFile : public KPSFile {
public:
    using KPSFile::KPSFile;
};

class KPSLoader {
public:
    virtual ~KPSLoader() = default;
    virtual int32_t ReadEntries(const QString&, QDataStream&, KPSObjectRegistry&, std::vector<KPSFile*>&) { return 0; }
    virtual int32_t LoadNodeTree(const QString&, KPSObjectRegistry&, QString&, int32_t) { return 0; }
    virtual int32_t LoadContent(const QString&, KPSObjectRegistry&, int32_t) { return 0; }
    virtual int32_t Load(const QString& folder, QDataStream& stream, KPSObjectRegistry& registry, const QString& name,
                         KPSFile** entry) = 0;
    virtual bool ReadHeader(QDataStream& stream) = 0;
};

class KPSFileLoader : public KPSLoader {
public:
    explicit KPSFileLoader(KPSExtractionBudget& budget) : m_budget(budget) {}

    int32_t ReadEntries(const QString& folder, QDataStream& stream, KPSObjectRegistry& registry,
                        std::vector<KPSFile*>& out) override;
    int32_t LoadNodeTree(const QString& folder, KPSObjectRegistry& registry, QString& name, int32_t number) override;
    int32_t LoadContent(const QString& folder, KPSObjectRegistry& registry, int32_t root) override;
    int32_t Load(const QString& folder, QDataStream& stream, KPSObjectRegistry& registry, const QString& name,
                 KPSFile** entry) override;
    bool ReadHeader(QDataStream& stream) override;

    QString GetVersion() const;
    int32_t LoadObjects(const QString& folder, KPSObjectRegistry& registry, const QString& name);

    // The entry class for a name: ".io", ".in", ".fpg", ".ir" (case-sensitive suffixes),
    // "InternallyLinked.zip", "version", else a plain file.
    static std::unique_ptr<KPSFile> CreateFile(const QString& name, const QString& indexName);
    void AddFile(std::unique_ptr<KPSFile> file);
    // The first extracted entry of that name.
    KPSFile* FindFile(const QString& name) const;
    // The node's subtree, depth first, each node once; stops at the first failure.
    int32_t LoadNode(const QString& folder, KPSNode* node, KPSObjectRegistry& registry);
    int32_t LoadPage(KPSNode* node, const QString& folder, KPSObjectRegistry& registry);
    int32_t LoadObjectFile(KPSPrometheanObject* object, const QString& folder, KPSObjectRegistry& registry);

    const std::vector<std::unique_ptr<KPSFile>>& Files() const { return m_files; }

private:
    KPSExtractionBudget& m_budget;
    std::vector<std::unique_ptr<KPSFile>> m_files;
    std::unordered_map<QString, KPSFile*> m_byName;
};

class KPSResourceLoader : public KPSFileLoader {
public:
    using KPSFileLoader::KPSFileLoader;
    bool ReadHeader(QDataStream&) override { return true; }
    // The entry of a resource index entry, read from the folder; nothing is extracted.
    int32_t CreateResourceFile(const QString& folder, KPSObjectRegistry& registry, const QString& name,
                               const QString& indexName);
};

class KPSFlipChartLoader : public KPSLoader {
public:
    explicit KPSFlipChartLoader(KPSExtractionBudget budget = {}) : m_budget(budget) {}
    // Reads a whole flipchart into the registry, extracting its files into `folder`: 0 whenever
    // the load ran to its end (each stage keeps what the earlier ones managed).
    int32_t Load(const QString& folder, QDataStream& stream, KPSObjectRegistry& registry, const QString& name,
                 KPSFile** entry) override;
    bool ReadHeader(QDataStream& stream) override;
    int32_t LoadResources(const QString& folder, KPSObjectRegistry& registry, KPSNode* chartNode);
    int32_t LoadResourceRegister(const QString& folder, KPSObjectRegistry& registry);
    int32_t CheckVersion(const QString& version);
    int32_t LinkObjects(KPSObjectRegistry& registry);
    static void LinkResources(KPSNode* node, KPSObjectRegistry& registry);
    static void LinkReferences(KPSNode* node);

private:
    KPSExtractionBudget m_budget;
};
