#include "KSATabletDeviceManager.h"

#include <algorithm>

#include "kdk/KDKCore.h"
#include "khd/KHDHub.h"

namespace {

constexpr int32_t kReaderPriority = 3;
// A read waits this long, so that a stop is noticed within it.
constexpr uint32_t kReadStepMs = 1000;
// The string lengths the match reads: 127 and 100 bytes of UTF-16.
constexpr size_t kManufacturerChars = 127 / 2;
constexpr size_t kProductChars = 100 / 2;
constexpr uint8_t kModeReport[KSA_TABLET_FEATURE_LENGTH] = {2, 0x10, 0x02};

bool SameIgnoringCase(std::u16string text, size_t limit, std::u16string_view wanted)
{
    if (text.size() > limit) text.resize(limit);
    if (text.size() != wanted.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return std::equal(text.begin(), text.end(), wanted.begin(),
                      [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

// The tablet's device on the shared hub of locally attached devices, through the hub module's
// factory; null without that module.
KDKPtr<KHDDevice> PresentOnSharedHub()
{
    KDKPtr<KHDDevice> device;
    KDKPtr<KOSInterface> service;
    KDKPtr<KHDHubFactory> factory;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&IID_KHDHubFactory, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KHDHubFactory, reinterpret_cast<void**>(&factory)) || !factory.IsValid())
        return device;
    KDKPtr<KHDHub> hub;
    if (factory->CreateHub(KSA_TABLET_HUB_ID, KSA_TABLET_HUB_ID, nullptr, &hub) && hub.IsValid())
        factory->CreateDevice(hub.Get(), KSA_TABLET_CAPTURE_PRODUCT, KSA_TABLET_HUB_ID, nullptr, &device);
    return device;
}

} // namespace

KSATabletDeviceData::KSATabletDeviceData(KSATabletDeviceManager* manager, std::string path)
    : m_manager(manager), m_path(std::move(path))
{
}

KSATabletDeviceData::~KSATabletDeviceData()
{
    m_stop = true;
    if (m_device) m_device->AbortHidRead();
    if (m_thread.IsValid()) m_thread->Stop();
    m_thread.Release();
}

bool KSATabletDeviceData::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KSATabletDeviceData::Open()
{
    m_device = kpl::OpenHidDevice(m_path);
    if (!m_device) return false;
    const kpl::HidReportLengths& lengths = m_device->Lengths();
    std::u16string manufacturer, product;
    const bool match = lengths.input == KSA_TABLET_INPUT_LENGTH && lengths.feature == KSA_TABLET_FEATURE_LENGTH &&
                       m_device->Vendor() == KSA_TABLET_VENDOR && m_device->Product() == KSA_TABLET_PRODUCT &&
                       lengths.usagePage == KSA_TABLET_USAGE_PAGE && m_device->GetManufacturerString(&manufacturer) &&
                       SameIgnoringCase(manufacturer, kManufacturerChars, u"kavra") &&
                       m_device->GetProductString(&product) &&
                       SameIgnoringCase(product, kProductChars, u"kavra tablet");
    if (!match) {
        m_device.reset();
        return false;
    }
    m_input.assign(lengths.input, 0);
    m_feature.assign(lengths.feature, 0);
    m_feature[0] = 2;
    return true;
}

bool KSATabletDeviceData::Start()
{
    if (m_thread.IsValid() || !m_device || !KDKThreadFactory.IsValid()) return m_thread.IsValid();
    if (!KDKThreadFactory->CreateThread(this, u"Tablet USB Read Thread", kReaderPriority, 0, &m_thread)) return false;
    if (!m_thread->Start()) {
        m_thread.Release();
        return false;
    }
    return true;
}

uint16_t KSATabletDeviceData::SendMode()
{
    std::copy(std::begin(kModeReport), std::end(kModeReport), m_feature.begin());
    if (!m_device->SetFeature(m_feature.data(), static_cast<uint32_t>(m_feature.size()))) return 0xFFFF;
    std::fill(m_feature.begin() + 1, m_feature.end(), 0);
    if (!m_device->GetFeature(m_feature.data(), static_cast<uint32_t>(m_feature.size()))) return 0xFFFF;
    return static_cast<uint16_t>(m_feature[1] | m_feature[2] << 8);
}

void KSATabletDeviceData::ProcessRead()
{
    if (m_stop) return;
    if (m_input[0] == 2) {
        if (KDKDebug.IsValid())
            KDKDebug->Log("KSATabletDeviceManagerWin", __LINE__, "KSATabletDeviceData::ProcessRead", KOS_LOG_FAILURE,
                          KOS_LOG_RING, 0, this, u"Tablet is running in stylus ID-2 mode");
        SendMode();
        return;
    }
    m_manager->Callback()->OnReport(m_input.data(), static_cast<uint32_t>(m_input.size()));
}

uint32_t KSATabletDeviceData::Run()
{
    // Held while the tablet is read: it is one of the capture devices for that long.
    KDKPtr<KHDDevice> present = PresentOnSharedHub();
    SendMode();
    uint32_t error = 0;
    while (!m_stop) {
        uint32_t got = 0;
        const kpl::HidResult result =
            m_device->ReadReport(m_input.data(), static_cast<uint32_t>(m_input.size()), &got, kReadStepMs);
        if (result == kpl::HidResult::Ok) {
            // A shorter report leaves the rest of the buffer zero rather than stale.
            std::fill(m_input.begin() + got, m_input.end(), 0);
            ProcessRead();
        } else if (result == kpl::HidResult::Failed) {
            error = KSA_TABLET_ERROR_GONE;
            if (KDKDebug.IsValid())
                KDKDebug->Log("KSATabletDeviceManagerWin", __LINE__, "KSATabletDeviceData::Run", KOS_LOG_FAILURE,
                              KOS_LOG_RING, 0, this, u"Tablet Read Error: (%d)\n", static_cast<int>(error));
            break;
        } else if (result == kpl::HidResult::Aborted) {
            break;
        }
    }
    if (!m_stop) m_manager->OnReaderEnded(this, error);
    present.Release();
    m_ended = true;
    return 0;
}

KSATabletDeviceManager::KSATabletDeviceManager(KSATabletDeviceManagerCallback* callback) : m_callback(callback) {}

KSATabletDeviceManager::~KSATabletDeviceManager() { Stop(); }

bool KSATabletDeviceManager::Start()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
    }
    m_watch = kpl::WatchHidDevices([this](const std::string& path, bool arrived) {
        if (arrived)
            AddTablet(path, true);
        else
            RemoveTablet(path);
    });
    Enumerate();
    return true;
}

void KSATabletDeviceManager::Stop()
{
    m_watch.reset(); // waits for a notice in progress
    std::vector<KDKPtr<KSATabletDeviceData>> tablets;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        tablets.swap(m_tablets);
        for (auto& tablet : m_ending) tablets.push_back(std::move(tablet));
        m_ending.clear();
    }
    tablets.clear(); // each joins its reader
}

void KSATabletDeviceManager::Enumerate()
{
    for (const std::string& path : kpl::ListHidDevices()) AddTablet(path, true);
}

void KSATabletDeviceManager::AddTablet(const std::string& path, bool start)
{
    ReleaseEnded();
    auto listed = [&] {
        return m_stopping || std::any_of(m_tablets.begin(), m_tablets.end(),
                                         [&](const auto& tablet) { return tablet->Path() == path; });
    };
    {
        std::lock_guard lock(m_lock);
        if (listed()) return;
    }
    KDKPtr<KSATabletDeviceData> tablet;
    tablet.Attach(new KSATabletDeviceData(this, path));
    if (!tablet->Open()) return;
    std::lock_guard lock(m_lock);
    // Another thread may have listed the same path while this one opened it.
    if (listed()) return;
    if (start && !tablet->Start()) return;
    m_tablets.push_back(std::move(tablet));
}

void KSATabletDeviceManager::RemoveTablet(const std::string& path)
{
    ReleaseEnded();
    KDKPtr<KSATabletDeviceData> gone;
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_tablets.begin(), m_tablets.end(), [&](const auto& t) { return t->Path() == path; });
        if (it == m_tablets.end()) return;
        gone = std::move(*it);
        m_tablets.erase(it);
    }
}

std::vector<std::string> KSATabletDeviceManager::Paths()
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> paths;
    for (const auto& tablet : m_tablets) paths.push_back(tablet->Path());
    return paths;
}

void KSATabletDeviceManager::OnReaderEnded(KSATabletDeviceData* tablet, uint32_t error)
{
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_tablets.begin(), m_tablets.end(), [&](const auto& t) { return t.Get() == tablet; });
        if (it == m_tablets.end()) return; // removed already; its remover releases it
        m_ending.push_back(std::move(*it));
        m_tablets.erase(it);
        if (m_stopping) return;
    }
    if (error != 0) Enumerate();
}

void KSATabletDeviceManager::ReleaseEnded()
{
    std::vector<KDKPtr<KSATabletDeviceData>> done;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_ending.begin(); it != m_ending.end();) {
            if ((*it)->Ended()) {
                done.push_back(std::move(*it));
                it = m_ending.erase(it);
            } else {
                ++it;
            }
        }
    }
}
