// Pens, styluses and erasers (KCSPenImpl, KCSStylusImpl, KCSEraserImpl over the shared body
// KCSPenCoreImpl), the pen manager that lists them and re-announces their notices, and the pen
// factory. A pen is shared by every device of its product; colour, width and style change with
// atomic exchanges and are read without a lock.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kcs/KCSPen.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kos/KOSRegistry.h"
#include "kos/KOSThread.h"

class KCSPenCoreImpl {
public:
    virtual ~KCSPenCoreImpl() = default;
    // The outer pen object.
    virtual KCSPen* Pen() = 0;
    // Writes the pen's values when it is persistent (style 0x8).
    void Save();
    KOSEventSource* Source() const { return m_source.Get(); }
    void SetUniqueID(uint32_t id) { m_uniqueId = id; }
    const std::u16string& KeyName() const { return m_keyName; }
    // The release rule: a release that leaves only the module's references takes the pen out of
    // the pen manager. Returns the count left.
    uint32_t ReleaseCore();
    uint32_t AddRefCore() { return static_cast<uint32_t>(++m_refCount); }

protected:
    KCSPenCoreImpl(uint32_t kind, uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon);
    // Default name, event source, stored values, the manager's list.
    bool Register(const std::u16string& keySuffix, const std::u16string& name);
    virtual void SaveValues(KOSRegistry* key);
    virtual void LoadValues(KOSRegistry* key);
    void Notify(uint32_t groupAndCode);

    std::atomic<int32_t> m_refCount{1};
    std::atomic<int32_t> m_moduleRefs{0};
    const uint32_t m_kind;
    const uint32_t m_penId;
    const uint32_t m_ownerId;
    std::atomic<uint32_t> m_style;
    uint32_t m_uniqueId = 0;
    KDKPtr<KGSImage> m_icon;
    std::u16string m_name;
    std::u16string m_keyName;
    KDKPtr<KOSEventSource> m_source;
};

// The KCSPen operations over the shared body.
template <class Interface>
class KCSPenObject : public Interface, public KCSPenCoreImpl {
public:
    uint32_t AddRef() override { return AddRefCore(); }
    uint32_t Release() override { return ReleaseCore(); }
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    bool GetIcon(KGSImage** out) override;
    uint32_t GetKind() override { return m_kind; }
    uint32_t GetStyle() override { return m_style.load(); }
    bool ModifyStyle(uint32_t remove, uint32_t add) override;
    uint32_t GetUniqueID() override { return m_uniqueId; }
    uint32_t GetPenID() override { return m_penId; }
    uint32_t GetOwnerID() override { return m_ownerId; }
    bool GetEventSource(KOSEventSource** out) override;
    KCSPen* Pen() override { return this; }

protected:
    using KCSPenCoreImpl::KCSPenCoreImpl;
};

class KCSPenImpl final : public KCSPenObject<KCSPen> {
public:
    static KCSPenImpl* Create(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon);

private:
    using KCSPenObject::KCSPenObject;
};

class KCSStylusImpl final : public KCSPenObject<KCSStylus> {
public:
    static KCSStylusImpl* Create(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, uint32_t stylusId,
                                 uint32_t color, float width);

    uint32_t GetStylusID() override { return m_stylusId; }
    uint32_t GetColor() override { return m_color.load(); }
    bool SetColor(uint32_t color) override;
    uint32_t GetDefaultColor() override { return m_defaultColor; }
    float GetWidth() override { return m_width.load(); }
    bool SetWidth(float width) override;
    float GetDefaultWidth() override { return m_defaultWidth; }
    bool RestoreDefaults() override;

private:
    using KCSPenObject::KCSPenObject;
    void SaveValues(KOSRegistry* key) override;
    void LoadValues(KOSRegistry* key) override;

    std::atomic<float> m_width{0};
    std::atomic<uint32_t> m_color{0};
    uint32_t m_stylusId = 0;
    float m_defaultWidth = 0;
    uint32_t m_defaultColor = 0;
};

class KCSEraserImpl final : public KCSPenObject<KCSEraser> {
public:
    static KCSEraserImpl* Create(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, float width);
    float GetWidth() override { return m_width; }

private:
    using KCSPenObject::KCSPenObject;
    float m_width = 0;
};

class KCSPenManagerImpl final : public KCSPenManager, public KOSEventListenerCallback {
public:
    static KCSPenManagerImpl* Create();

    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetPens(uint32_t include, uint32_t exclude, KOSList** out, uint32_t flag) override;
    bool GetEventSource(KOSEventSource** out) override;
    void OnEvent(KOSEvent* event) override;

    KOSThreadSync* Lock() const { return m_lock.Get(); }
    void RegisterPen(KCSPenCoreImpl* pen);
    void RemovePen(KCSPenCoreImpl* pen);
    // The registered pen of that kind whose ids (and stylus id or width) match, with a
    // reference; null when none. Called with the lock held.
    KCSPen* FindPen(uint32_t kind, uint32_t penId, uint32_t ownerId, uint32_t stylusId, float width);
    // As KCSDeviceManagerImpl::Flush.
    void Flush();
    void Shutdown();

private:
    KCSPenManagerImpl() = default;
    ~KCSPenManagerImpl() override;

    std::atomic<int32_t> m_refCount{1};
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    std::vector<KCSPenCoreImpl*> m_pens; // one reference each
    KDKPtr<KOSThreadSync> m_lock;
    uint32_t m_nextUniqueId = 0;
};

class KCSPenFactoryImpl final : public KCSPenFactory {
public:
    KCSPenFactoryImpl() = default;
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_refCount); }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool CreatePen(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, KCSPen** out) override;
    bool CreateStylus(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, uint32_t stylusId,
                      uint32_t color, float width, KCSStylus** out) override;
    bool CreateEraser(uint32_t penId, uint32_t ownerId, uint32_t style, KGSImage* icon, float width,
                      KCSEraser** out) override;

private:
    ~KCSPenFactoryImpl() = default;
    std::atomic<int32_t> m_refCount{1};
};
