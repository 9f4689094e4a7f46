#include "KOMPrometheanSerializerImpl.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "KPSContainer.h"
#include "KPSRtfText.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"

namespace {

constexpr int kMaxWorkFolders = 100000;

void SilentHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

// Silences Qt's messages while a file is read and puts back whatever handler was there before,
// on every way out.
class QuietQt {
public:
    QuietQt() : m_previous(qInstallMessageHandler(SilentHandler)) {}
    ~QuietQt() { qInstallMessageHandler(m_previous); }
    QuietQt(const QuietQt&) = delete;
    QuietQt& operator=(const QuietQt&) = delete;

private:
    QtMessageHandler m_previous;
};

bool NewString(const char16_t* text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text, out) && *out != nullptr;
}

} // namespace

KOMPrometheanSerializerImpl::KOMPrometheanSerializerImpl(KOMObjectFactory* factory) : m_factory(factory) {}

uint32_t KOMPrometheanSerializerImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KOMPrometheanSerializerImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMPrometheanSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOMSerializer || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KOMSerializer*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KOMPrometheanSerializerImpl::GetExtension(KOSString** out) { return NewString(u"flipchart", out); }

bool KOMPrometheanSerializerImpl::GetDescription(KOSString** out)
{
    return NewString(u"Promethean Flipchart Files (flipchart)", out);
}

QString KOMPrometheanSerializerImpl::CreateWorkFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> current;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid() ||
        !files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP) || !files->GetCurrentDirectory(&current) ||
        !current.IsValid())
        return {};
    const QString root = QString::fromUtf16(current->GetBuffer());
    // mkdir makes the folder only when the name is free: nothing already there, a link either,
    // is ever taken over.
    for (int n = 0; n < kMaxWorkFolders; ++n) {
        const QString candidate = root + "/flipchart-" + QString::number(n);
        const QByteArray native = QFile::encodeName(candidate);
        if (::mkdir(native.constData(), 0700) == 0) return candidate;
        if (errno != EEXIST) return {};
    }
    return {};
}

uint32_t KOMPrometheanSerializerImpl::Load(KOSList* documents, const char16_t* path, const char16_t*,
                                           KOSEventListener*, uint32_t)
{
    QuietQt quiet;
    const QString file = path != nullptr ? QString::fromUtf16(path) : QString();
    if (file.isEmpty()) return 1;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) return 1;
    if (!KPSEnsureGuiApplication() || !m_factory.IsValid()) return 1;
    QDataStream in(&input);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setVersion(QDataStream::Qt_4_6);

    const QString folder = CreateWorkFolder();
    if (folder.isEmpty()) return 1;
    // The folder stays while the program runs when a document may refer to its files; a failed
    // load leaves nothing behind.
    bool keep = false;
    struct Cleanup {
        const QString& folder;
        bool& keep;
        ~Cleanup()
        {
            if (!keep) QDir(folder).removeRecursively();
        }
    } cleanup{folder, keep};

    KPSObjectRegistry registry;
    KPSFlipChartLoader loader;
    const int32_t read = loader.Load(folder, in, registry, QString(), nullptr);
    if (read != 0) return static_cast<uint32_t>(read);
    KPSPrometheanObject* chart = registry.FlipChart();
    KPSNode* chartNode = chart != nullptr ? registry.GetNode(chart) : nullptr;
    if (chartNode == nullptr) return kKOMFlipchartNoFlipchart;

    KOMFlipchartConverter converter(m_factory.Get(), folder, registry);
    KDKPtr<KOMDocumentObject> document = converter.CreateFlipChart(chartNode);
    if (!document.IsValid()) return 1;
    document->ClearUndo();
    document->ClearRedo();
    if (documents != nullptr) documents->AddTail(document.Get());
    keep = true;
    return 0;
}
