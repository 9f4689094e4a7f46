// The interactive settings in the machine's registry store and the stored calibrations.
//
// Key System/KIS/Interactive Manager:
//   "Style"        4 bytes   u32 flags, bit 0 always clear (interactive mode starts off)
//   "Version"      4 bytes   u32 layout of "Commands" (2)
//   "Last Device"  12 bytes  i32 class product id (0 without class), i32 device id, i32 net id
//   "Commands"     key       one value per binding (see the commands file)
//   "Calibrations" key       one sub-key per device (DeviceKey), holding:
//     "Display Monitor"     4 bytes   i32 monitor index at calibration time
//     "Display Dimensions"  16 bytes  that monitor's rectangle: left, top, right, bottom (f32)
//     "Calibration Points"  72 bytes  nine device points (f32 x, f32 y), target order
//     "Display Points"      72 bytes  nine display points, relative to the monitor's corner
//   or, in the older layout, one value per screen size named "%f,%f" of the primary monitor's
//   width and height, 144 bytes: the device points, then the display points.
// The coefficients are never stored: they are solved again on reading.
#include <cstring>

#include "KISManagerHost.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kpl/format.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr const char16_t* kMonitorValue = u"Display Monitor";
constexpr const char16_t* kDimensionsValue = u"Display Dimensions";
constexpr const char16_t* kDevicePointsValue = u"Calibration Points";
constexpr const char16_t* kDisplayPointsValue = u"Display Points";

// A stored value of exactly `size` bytes.
bool ReadExact(KOSRegistry* key, const char16_t* name, void* out, uint32_t size)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(name, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid() ||
        data->GetSize() != size || data->GetBuffer() == nullptr)
        return false;
    std::memcpy(out, data->GetBuffer(), size);
    return true;
}

bool IsCurrentLayoutName(const std::u16string& name)
{
    return name == kMonitorValue || name == kDimensionsValue || name == kDevicePointsValue ||
           name == kDisplayPointsValue;
}

uint32_t ClassIdOf(KCSDevice* device)
{
    KDKPtr<KCSDeviceClass> deviceClass;
    return device->GetDeviceClass(&deviceClass) && deviceClass.IsValid() ? deviceClass->GetProductID() : 0;
}

} // namespace

std::u16string KISManagerHost::DeviceKey(KCSDevice* device)
{
    const std::u16string ids = kpl::Format(u"0x%08X-0x%08X", device->GetDeviceID(), device->GetNetID());
    KDKPtr<KCSDeviceClass> deviceClass;
    if (device->GetDeviceClass(&deviceClass) && deviceClass.IsValid())
        return kpl::Format(u"0x%08X-", deviceClass->GetProductID()) + ids;
    return ids;
}

KDKPtr<KOSRegistry> KISManagerHost::OpenSettings(bool write)
{
    KDKPtr<KOSRegistry> key;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key) || !key.IsValid()) {
        key.Release();
        return key;
    }
    const bool opened = write ? key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KIS") && key->CreateChild(u"Interactive Manager")
                              : key->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KIS") && key->OpenChild(u"Interactive Manager");
    if (!opened) key.Release();
    return key;
}

void KISManagerHost::WriteStyle()
{
    KDKPtr<KOSRegistry> key = OpenSettings(true);
    const uint32_t style = m_flags & ~KIS_FLAG_ENABLED;
    if (key.IsValid()) KDKSetSettingValue(key, u"Style", style);
}

void KISManagerHost::ReadStyle()
{
    KDKPtr<KOSRegistry> key = OpenSettings(false);
    uint32_t style = 0;
    if (key.IsValid() && ReadExact(key.Get(), u"Style", &style, sizeof style)) {
        m_flags = style & ~KIS_FLAG_ENABLED;
        return;
    }
    m_flags = 0;
    WriteStyle();
}

void KISManagerHost::WriteLastDevice()
{
    if (!m_current.IsValid()) return;
    const int32_t triple[3] = {static_cast<int32_t>(ClassIdOf(m_current.Get())),
                               static_cast<int32_t>(m_current->GetDeviceID()),
                               static_cast<int32_t>(m_current->GetNetID())};
    KDKPtr<KOSRegistry> key = OpenSettings(true);
    if (key.IsValid()) KDKWriteSettingBytes(key.Get(), u"Last Device", triple, sizeof triple);
}

bool KISManagerHost::SelectStoredLastDevice()
{
    KDKPtr<KOSRegistry> key = OpenSettings(false);
    int32_t triple[3] = {-1, -1, -1};
    if (!key.IsValid() || !ReadExact(key.Get(), u"Last Device", triple, sizeof triple) || triple[0] == -1) return false;
    // The array may change under a load (it never does: loads do not examine devices), so walk
    // a copy.
    std::vector<KDKPtr<KCSDevice>> devices;
    for (const DeviceEntry& e : m_devices) devices.push_back(e.device);
    for (const KDKPtr<KCSDevice>& device : devices) {
        if (static_cast<int32_t>(device->GetDeviceID()) != triple[1] ||
            static_cast<int32_t>(device->GetNetID()) != triple[2])
            continue;
        KDKPtr<KCSDeviceClass> deviceClass;
        const bool hasClass = device->GetDeviceClass(&deviceClass) && deviceClass.IsValid();
        if (hasClass ? static_cast<int32_t>(deviceClass->GetProductID()) != triple[0] : triple[0] != 0) continue;
        if (LoadCalibration(device.Get())) return true;
    }
    return false;
}

void KISManagerHost::MakeCurrent(KCSDevice* device)
{
    if (m_current.Get() != device) m_current = device;
}

bool KISManagerHost::LoadCurrentLayout(KCSDevice* device)
{
    KDKPtr<KOSRegistry> key = OpenSettings(false);
    if (!key.IsValid() || !key->OpenChild(u"Calibrations") || !key->OpenChild(DeviceKey(device).c_str())) return false;
    int32_t monitor = -1;
    if (!ReadExact(key.Get(), kMonitorValue, &monitor, sizeof monitor)) return false;
    const uint32_t count = KDKWindowSystem.IsValid() ? KDKWindowSystem->GetMonitorCount() : 0;
    if (static_cast<uint32_t>(monitor) >= count) return false;
    KOSRECT dimensions{};
    KISPointSet devicePoints{};
    KISPointSet displayPoints{};
    KISCoefficients coefficients{};
    if (!ReadExact(key.Get(), kDimensionsValue, &dimensions, sizeof dimensions) ||
        !ReadExact(key.Get(), kDevicePointsValue, devicePoints.data(), sizeof devicePoints) ||
        !ReadExact(key.Get(), kDisplayPointsValue, displayPoints.data(), sizeof displayPoints) ||
        !SolveCalibration(displayPoints, devicePoints, coefficients))
        return false;
    m_monitor = monitor;
    m_displayDimensions = dimensions;
    m_coefficients = coefficients;
    ComputeScale(&displayPoints, &devicePoints);
    MakeCurrent(device);
    return true;
}

bool KISManagerHost::LoadOlderLayout(KCSDevice* device)
{
    KDKPtr<KOSRegistry> key = OpenSettings(false);
    if (!key.IsValid() || !key->OpenChild(u"Calibrations") || !key->OpenChild(DeviceKey(device).c_str())) return false;
    KOS_POINTF size{};
    GetMonitorGeometry(-1, &size, nullptr);
    const std::u16string name = kpl::Format(u"%f,%f", static_cast<double>(size.x), static_cast<double>(size.y));
    std::vector<std::u16string> noted;
    KDKPtr<KOSList> names;
    if (key->GetValueNames(&names, 0) && names.IsValid()) {
        KDKPtr<KOSEnumeration> walk;
        KOSInterface* item = nullptr;
        if (names->GetEnumeration(&walk))
            while (walk->HasMoreElements() && walk->GetNextElement(&item))
                if (const char16_t* text = static_cast<KOSString*>(item)->GetBuffer(); text != nullptr)
                    noted.emplace_back(text);
    }
    bool loaded = false;
    struct {
        KISPointSet device;
        KISPointSet display;
    } points{};
    static_assert(sizeof points == 144);
    KISCoefficients coefficients{};
    if (ReadExact(key.Get(), name.c_str(), &points, sizeof points) &&
        SolveCalibration(points.display, points.device, coefficients)) {
        m_monitor = KDKWindowSystem.IsValid() ? static_cast<int32_t>(KDKWindowSystem->GetPrimaryMonitor()) : 0;
        m_displayDimensions = {0, 0, size.x, size.y};
        m_coefficients = coefficients;
        ComputeScale(&points.display, &points.device);
        MakeCurrent(device);
        SaveCalibration(device, points.device, points.display);
        loaded = true;
    }
    // The older values go. The four values a successful migration has just written stay: they
    // are the calibration now.
    KDKPtr<KOSRegistry> writable = OpenSettings(true);
    if (writable.IsValid() && writable->CreateChild(u"Calibrations") && writable->CreateChild(DeviceKey(device).c_str()))
        for (const std::u16string& n : noted)
            if (!(loaded && IsCurrentLayoutName(n))) writable->RemoveValue(n.c_str());
    return loaded;
}

bool KISManagerHost::LoadCalibration(KCSDevice* device)
{
    bool loaded = device != nullptr && (LoadCurrentLayout(device) || LoadOlderLayout(device));
    if (!loaded) {
        m_monitor = -1;
        m_displayDimensions = {};
    }
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->SetDefaultMonitor(m_monitor == -1 ? KWS_MONITOR_PRIMARY : m_monitor);
    return loaded;
}

void KISManagerHost::SaveCalibration(KCSDevice* device, const KISPointSet& devicePoints, const KISPointSet& displayPoints)
{
    KDKPtr<KOSRegistry> key = OpenSettings(true);
    if (!key.IsValid() || !key->CreateChild(u"Calibrations") || !key->CreateChild(DeviceKey(device).c_str())) return;
    KDKWriteSettingBytes(key.Get(), kMonitorValue, &m_monitor, sizeof m_monitor);
    KDKWriteSettingBytes(key.Get(), kDimensionsValue, &m_displayDimensions, sizeof m_displayDimensions);
    KDKWriteSettingBytes(key.Get(), kDevicePointsValue, devicePoints.data(), sizeof devicePoints);
    KDKWriteSettingBytes(key.Get(), kDisplayPointsValue, displayPoints.data(), sizeof displayPoints);
}
