// Bytes read as a whole flipchart into a fresh working folder: the load must end, within its
// bounds, and write nothing outside the folder.
#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "KPSContainer.h"
#include "KPSObjectRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        char pattern[] = "/tmp/flipchart-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        return fs::path(pattern);
    }();
    const fs::path folder = root / "work";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setVersion(QDataStream::Qt_4_6);
    KPSExtractionBudget budget;
    budget.maxEntryBytes = 16u << 20; // the fuzzer's memory, not the reader's bound
    budget.maxLoadBytes = 64u << 20;
    KPSObjectRegistry registry;
    KPSFlipChartLoader loader(budget);
    if (loader.Load(QString::fromStdString(folder.string()), in, registry, QString(), nullptr) != 0) abort();
    // Only the working folder holds what was extracted.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != folder) abort();
    return 0;
}
