#include "KPSContainer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <zlib.h>

#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"
#include "kdk/KDKCore.h"
#include "kos/KOSDebug.h"

namespace {

constexpr qint64 kBlock = 1 << 20;

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sets a data stream up as every flipchart stream is: little-endian, Qt 4's stream version.
void Prepare(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.setVersion(QDataStream::Qt_4_6);
}

// A file opened for reading without following a link, as a data stream.
class EntryReader {
public:
    explicit EntryReader(int fd) : m_stream(&m_file)
    {
        if (fd >= 0 && m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) m_open = true;
        else if (fd >= 0) ::close(fd);
        Prepare(m_stream);
    }
    bool IsOpen() const { return m_open; }
    QDataStream& Stream() { return m_stream; }

private:
    QFile m_file;
    QDataStream m_stream;
    bool m_open = false;
};

} // namespace

bool KPSIsPlainEntryName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

int KPSFile::OpenForReading(const QString& file)
{
    if (file.isEmpty()) return -1;
    return ::open(Native(file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

int32_t KPSFile::Read(const QString& folder, QDataStream& stream, KPSExtractionBudget& budget)
{
    bool compressed = false;
    quint64 stated = 0, kept = 0;
    stream >> text1 >> text2 >> text3 >> kept >> compressed >> stated;
    value64 = kept;
    size = stated;
    if (!KPSIsPlainEntryName(name) || ++budget.records > budget.maxRecords) return 1;
    const QString target = folder + "/" + name;
    const std::string native = Native(target);
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return 1;

    // Copies the stated bytes in blocks, as far as the stream holds them.
    uint64_t left = stated, entryBytes = 0;
    bool fits = true, decoded = !compressed, headerSkipped = !compressed;
    z_stream z{};
    bool zOpen = false;
    if (compressed) zOpen = inflateInit(&z) == Z_OK;
    // Buffers as large as the record needs, up to a block: most records are small.
    std::vector<char> in(static_cast<size_t>(std::min<uint64_t>(stated, kBlock)));
    std::vector<char> out(compressed ? static_cast<size_t>(kBlock) : 0);
    char hint[4];
    while (left > 0 && fits) {
        if (!headerSkipped) {
            // The 4-byte size that precedes the zlib data is only a hint.
            const qint64 want = static_cast<qint64>(std::min<uint64_t>(left, 4));
            const int got = stream.readRawData(hint, static_cast<int>(want));
            if (got <= 0) break;
            left -= static_cast<uint64_t>(got);
            if (got < want) break;
            headerSkipped = true;
            continue;
        }
        const int want = static_cast<int>(std::min<uint64_t>(left, kBlock));
        const int got = stream.readRawData(in.data(), want);
        if (got <= 0) break;
        left -= static_cast<uint64_t>(got);
        if (!compressed) {
            entryBytes += static_cast<uint64_t>(got);
            fits = entryBytes <= budget.maxEntryBytes &&
                   budget.written + static_cast<uint64_t>(got) <= budget.maxLoadBytes;
            if (fits && !WriteAll(fd, in.data(), static_cast<size_t>(got))) fits = false;
            if (fits) budget.written += static_cast<uint64_t>(got);
        } else if (zOpen && !decoded) {
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(got);
            while (z.avail_in > 0 && fits && !decoded) {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                const int status = inflate(&z, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                    zOpen = false; // corrupt: the entry is written empty
                    break;
                }
                const size_t produced = out.size() - z.avail_out;
                entryBytes += produced;
                fits = entryBytes <= budget.maxEntryBytes &&
                       budget.written + produced <= budget.maxLoadBytes;
                if (fits && !WriteAll(fd, out.data(), produced)) fits = false;
                if (fits) budget.written += produced;
                if (status == Z_STREAM_END) decoded = true;
                if (status == Z_BUF_ERROR && produced == 0) break;
            }
        }
        if (got < want) break;
    }
    if (compressed) inflateEnd(&z);
    if (!fits) {
        ::close(fd);
        ::unlink(native.c_str());
        return 1;
    }
    if (compressed && !decoded) {
        // Data that does not decode, or ends before its stream does, gives an empty file.
        if (::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return 1;
        }
    }
    ::close(fd);
    path = QDir(folder).absoluteFilePath(name);
    return 0;
}

int32_t KPSFile::ReadContent(const QString&, KPSObjectRegistry&) { return 0; }

int32_t KPSObjectFile::ReadContent(const QString&, KPSObjectRegistry& registry)
{
    EntryReader reader(OpenForReading(path));
    if (!reader.IsOpen()) return 1;
    KPSReadObjectStream(reader.Stream(), registry);
    return 0;
}

int32_t KPSResourceFile::ReadContent(const QString& folder, KPSObjectRegistry& registry)
{
    if (!KPSIsPlainEntryName(name)) return 1;
    EntryReader reader(OpenForReading(folder + "/" + name));
    if (!reader.IsOpen()) return 1;
    KPSReadObjectStream(reader.Stream(), registry);
    return 0;
}

int32_t KPSNodeFile::ReadContent(const QString&, KPSObjectRegistry& registry)
{
    EntryReader reader(OpenForReading(path));
    if (!reader.IsOpen()) return 1;
    registry.ReadNodeRecords(reader.Stream());
    return 0;
}

int32_t KPSPageFile::GetPageNumber() const
{
    bool ok = false;
    const int32_t number = name.section('.', 0, 0).toInt(&ok, 10);
    return ok ? number : 0;
}

int32_t KPSPageFile::ReadPage(const QString& pageFolder, KPSObjectRegistry& registry, KPSFileLoader& loader)
{
    EntryReader reader(OpenForReading(path));
    if (!reader.IsOpen()) return 1;
    if (!loader.ReadHeader(reader.Stream())) return 0;
    std::vector<KPSFile*> entries;
    if (const int32_t result = loader.ReadEntries(pageFolder, reader.Stream(), registry, entries); result != 0)
        return result;
    QString nodeFile;
    return loader.LoadNodeTree(pageFolder, registry, nodeFile, GetPageNumber());
}

QString KPSVersionFile::ReadVersionText() const
{
    EntryReader reader(OpenForReading(path));
    if (!reader.IsOpen()) return {};
    // A version is a few bytes; more is not read.
    QByteArray raw(64 * 1024, '\0');
    const int got = reader.Stream().readRawData(raw.data(), raw.size());
    raw.resize(std::max(got, 0));
    const QByteArray decoded = QByteArray::fromBase64(raw).trimmed();
    const int zero = decoded.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? decoded : decoded.left(zero));
}

std::unique_ptr<KPSFile> KPSFileLoader::CreateFile(const QString& name, const QString& indexName)
{
    if (name.endsWith(".io")) return std::make_unique<KPSObjectFile>(name);
    if (name.endsWith(".in")) return std::make_unique<KPSNodeFile>(name);
    if (name.endsWith(".fpg")) return std::make_unique<KPSPageFile>(name);
    if (name.endsWith(".ir")) return std::make_unique<KPSResourceFile>(name, indexName);
    if (name == "InternallyLinked.zip") return std::make_unique<KPSInternalLinksFile>(name);
    if (name == "version") return std::make_unique<KPSVersionFile>(name);
    return std::make_unique<KPSFile>(name);
}

void KPSFileLoader::AddFile(std::unique_ptr<KPSFile> file)
{
    m_byName.emplace(file->GetName(), file.get()); // keeps the first of a name
    m_files.push_back(std::move(file));
}

KPSFile* KPSFileLoader::FindFile(const QString& name) const
{
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

bool KPSFileLoader::ReadHeader(QDataStream& stream)
{
    qint64 a = 0;
    qint16 b = 0;
    QString c;
    qint32 d = 0, e = 0;
    stream >> a >> b >> c >> d >> e;
    return true;
}

int32_t KPSFileLoader::Load(const QString& folder, QDataStream& stream, KPSObjectRegistry&, const QString& name,
                            KPSFile** entry)
{
    std::unique_ptr<KPSFile> file = CreateFile(name, QString());
    if (file->Read(folder, stream, m_budget) != 0) return 1;
    *entry = file.release();
    return 0;
}

int32_t KPSFileLoader::ReadEntries(const QString& folder, QDataStream& stream, KPSObjectRegistry& registry,
                                   std::vector<KPSFile*>& out)
{
    int32_t result = 0;
    while (!stream.atEnd() && result == 0) {
        QString name;
        stream >> name;
        KPSFile* entry = nullptr;
        result = Load(folder, stream, registry, name, &entry);
        if (entry != nullptr) {
            AddFile(std::unique_ptr<KPSFile>(entry));
            out.push_back(entry);
        }
    }
    return result;
}

QString KPSFileLoader::GetVersion() const
{
    const auto* version = dynamic_cast<const KPSVersionFile*>(FindFile("version"));
    return version != nullptr ? version->ReadVersionText() : QString();
}

int32_t KPSFileLoader::LoadNodeTree(const QString& folder, KPSObjectRegistry& registry, QString& name, int32_t number)
{
    KPSFile* entry = FindFile(QString::number(number) + ".in");
    if (entry == nullptr) return 1;
    name = entry->GetName();
    return entry->ReadContent(folder, registry);
}

int32_t KPSFileLoader::LoadContent(const QString& folder, KPSObjectRegistry& registry, int32_t root)
{
    QString name;
    if (const int32_t result = LoadNodeTree(folder, registry, name, root); result != 0) return result;
    return LoadObjects(folder, registry, name);
}

int32_t KPSFileLoader::LoadObjects(const QString& folder, KPSObjectRegistry& registry, const QString& name)
{
    bool ok = false;
    const int32_t number = name.section('.', 0, 0).toInt(&ok, 10);
    KPSNode* node = registry.GetNodeById(ok ? number : 0);
    if (node == nullptr) return 1;
    return LoadNode(folder, node, registry);
}

int32_t KPSFileLoader::LoadNode(const QString& folder, KPSNode* root, KPSObjectRegistry& registry)
{
    std::unordered_set<const KPSNode*> visited;
    std::vector<KPSNode*> pending{root};
    while (!pending.empty()) {
        KPSNode* node = pending.back();
        pending.pop_back();
        if (!visited.insert(node).second) continue;
        if (KPSPrometheanObject* object = node->GetObject(); object != nullptr) {
            int32_t result = 0;
            if (object->GetType() == 2) result = LoadPage(node, folder, registry);
            if (result == 0) result = LoadObjectFile(object, folder, registry);
            if (result != 0) return result;
        }
        // The page's node file may have given the node new children: read them now.
        const std::vector<KPSNode*>& children = node->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
    return 0;
}

int32_t KPSFileLoader::LoadObjectFile(KPSPrometheanObject* object, const QString& folder, KPSObjectRegistry& registry)
{
    KPSFile* entry = FindFile(object->GetIdText() + ".io");
    return entry != nullptr ? entry->ReadContent(folder, registry) : 0; // an object without a stream stays as named
}

int32_t KPSFileLoader::LoadPage(KPSNode* node, const QString& folder, KPSObjectRegistry& registry)
{
    const QString number = QString::number(node->GetId());
    auto* page = dynamic_cast<KPSPageFile*>(FindFile(number + ".fpg"));
    if (page == nullptr) return 0; // a page without a container keeps what the flipchart's files say
    const QString canonical = QDir(folder).canonicalPath();
    if (canonical.isEmpty()) return 1;
    const QString pageFolder = canonical + "/" + number;
    const std::string native = Native(pageFolder);
    if (::mkdir(native.c_str(), 0755) != 0 && errno != EEXIST) return 1;
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1; // never through a link
    return page->ReadPage(pageFolder, registry, *this);
}

int32_t KPSResourceLoader::CreateResourceFile(const QString& folder, KPSObjectRegistry& registry, const QString& name,
                                              const QString& indexName)
{
    std::unique_ptr<KPSFile> file = CreateFile(name, indexName);
    return file->ReadContent(folder, registry);
}

bool KPSFlipChartLoader::ReadHeader(QDataStream& stream)
{
    qint64 a = 0;
    qint16 b = 0;
    QString c;
    qint32 d = 0, e = 0;
    stream >> a >> b >> c >> d >> e;
    return true;
}

int32_t KPSFlipChartLoader::CheckVersion(const QString& version)
{
    QString text = version;
    if (const int hash = text.indexOf('#'); hash >= 0) text = text.mid(hash + 1);
    const QStringList parts = text.split('.', Qt::KeepEmptyParts);
    const std::u16string first = parts.value(0).toStdU16String();
    const std::u16string second = parts.value(1).toStdU16String();
    if (KDKDebug.IsValid())
        KDKDebug->Log("KPSFlipChartLoader", 0, "KPSFlipChartLoader::CheckVersion", 0, KOS_LOG_RING, 0, this,
                      u"Promethean File Version: %ls.%ls\n", first.c_str(), second.c_str());
    return 0;
}

int32_t KPSFlipChartLoader::Load(const QString& folder, QDataStream& stream, KPSObjectRegistry& registry,
                                 const QString&, KPSFile**)
{
    ReadHeader(stream);
    if (stream.atEnd()) return 0;
    KPSFileLoader files(m_budget);
    std::vector<KPSFile*> entries;
    files.ReadEntries(folder, stream, registry, entries);
    CheckVersion(files.GetVersion());
    files.LoadContent(folder, registry, 101);
    LoadResourceRegister(folder, registry);
    return LinkObjects(registry);
}

int32_t KPSFlipChartLoader::LoadResourceRegister(const QString& folder, KPSObjectRegistry& registry)
{
    KPSPrometheanObject* chart = registry.FlipChart();
    KPSNode* node = chart != nullptr ? registry.GetNode(chart) : nullptr;
    if (node != nullptr) LoadResources(folder, registry, node);
    return 0;
}

int32_t KPSFlipChartLoader::LoadResources(const QString& folder, KPSObjectRegistry& registry, KPSNode* chartNode)
{
    KPSPrometheanObject* chart = chartNode->GetObject();
    std::vector<KPSPrometheanObject*> registers;
    if (chart == nullptr || !chart->FindChildrenByType(16, registers)) return 0;
    std::vector<const KPSProperty*> indexes;
    registers.front()->FindPropertiesByValueType(KPSTypeId<KPSResourceIndex>(), indexes);
    KPSResourceLoader resources(m_budget);
    for (const KPSProperty* property : indexes) {
        const KPSResourceIndex index = KPSValueAs<KPSResourceIndex>(property->value->Value());
        for (const KPSResourceEntry& entry : index.entries) {
            registry.ResourceIndex().push_back(entry);
            resources.CreateResourceFile(folder, registry, entry.name, entry.fileName);
        }
    }
    return 0;
}

namespace {

// The identifier a property's value names, or 0.
uint32_t NamedId(const KPSPrometheanObject& holder, const QVariant& value)
{
    const int type = value.userType();
    if (type == KPSTypeId<KPSBackgroundImageID>()) {
        const uint32_t id = value.value<KPSBackgroundImageID>().objectId;
        return static_cast<int32_t>(id) == holder.GetId() ? 0 : id;
    }
    if (type == KPSTypeId<KPSResourceID>()) return value.value<KPSResourceID>().id;
    if (type == KPSTypeId<KPSAnnotationID>()) return value.value<KPSAnnotationID>().id;
    if (type == KPSTypeId<KPSTextResourceID>()) return value.value<KPSTextResourceID>().id;
    if (type == KPSTypeId<KPSBackgroundID>()) return value.value<KPSBackgroundID>().id;
    return 0;
}

// Each node of the tree once, a node before its children.
template <typename Visit> void WalkTree(KPSNode* root, Visit visit)
{
    std::unordered_set<const KPSNode*> visited;
    std::vector<KPSNode*> pending{root};
    while (!pending.empty()) {
        KPSNode* node = pending.back();
        pending.pop_back();
        if (!visited.insert(node).second) continue;
        visit(node);
        const std::vector<KPSNode*>& children = node->GetChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
}

} // namespace

void KPSFlipChartLoader::LinkResources(KPSNode* root, KPSObjectRegistry& registry)
{
    WalkTree(root, [&](KPSNode* node) {
        KPSPrometheanObject* object = node->GetObject();
        if (object == nullptr) return;
        for (const auto& property : object->GetProperties()) {
            if (!property->value) continue;
            const uint32_t id = NamedId(*object, property->value->Value());
            if (id == 0) continue;
            if (KPSPrometheanObject* named = registry.GetObject(static_cast<int32_t>(id)); named != nullptr)
                object->AddResource(named);
        }
    });
}

void KPSFlipChartLoader::LinkReferences(KPSNode* root)
{
    WalkTree(root, [](KPSNode* node) {
        KPSPrometheanObject* object = node->GetObject();
        if (object == nullptr || object->GetType() != 26) return;
        for (KPSPrometheanObject* resource : object->GetResources()) resource->AddReferencedBy(object);
    });
}

int32_t KPSFlipChartLoader::LinkObjects(KPSObjectRegistry& registry)
{
    KPSPrometheanObject* chart = registry.FlipChart();
    KPSNode* node = chart != nullptr ? registry.GetNode(chart) : nullptr;
    if (node == nullptr) return 0;
    LinkResources(node, registry);
    LinkReferences(node);
    return 0;
}
