// The flipchart object model: one object per object record of the file's object streams, with
// its typed properties, nested objects and identifier lists, and the accessors that turn
// properties into geometry, colours, links and files. Every object belongs to the registry of
// its load (KPSObjectRegistry), which frees them together; an object's lists point to objects
// it does not own. An object owns its properties and their values.
#pragma once

#include <QColor>
#include <QDataStream>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "KPSTypes.h"

class KPSObjectRegistry;
class KPSPrometheanObject;
class KPSInk;
class KPSTransform;

// One P record: the property number, the record's tag byte, the value type code and the value.
struct KPSProperty {
    KPSProperty(int32_t number, uint8_t recordTag, int32_t code, std::unique_ptr<KPSVariantObject> v)
        : id(number), typeCode(code), value(std::move(v)), tag(recordTag)
    {
    }
    virtual ~KPSProperty() = default;
    int32_t id;
    int32_t typeCode;
    std::unique_ptr<KPSVariantObject> value;
    uint8_t tag;
};

// The reading of one object stream entry. Object records nest at most kMaxNesting deep: a record
// below that ends the entry (`ended`), and every level then returns.
struct KPSObjectStream {
    static constexpr size_t kMaxNesting = 256;
    explicit KPSObjectStream(QDataStream& stream) : in(stream) {}
    QDataStream& in;
    std::vector<KPSPrometheanObject*> reading; // the objects whose bodies are being read
    bool ended = false;
};

// A rectangle as four 32-bit reals: left, top, right, bottom.
struct KPSRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Colours as one 32-bit value: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
constexpr uint32_t kKPSOpaqueBlack = 0xFF000000u;
constexpr uint32_t kKPSOpaqueWhite = 0xFFFFFFFFu;
uint32_t KPSColorToArgb(const QColor& colour);

class KPSPrometheanObject {
public:
    KPSPrometheanObject() = default;
    KPSPrometheanObject(const KPSPrometheanObject&) = delete;
    KPSPrometheanObject& operator=(const KPSPrometheanObject&) = delete;
    virtual ~KPSPrometheanObject();

    // Reading (the object stream's grammar).
    virtual bool ReadObject(KPSObjectStream& stream, KPSObjectRegistry& registry);
    virtual KPSPrometheanObject* ReadChild(KPSObjectStream& stream, KPSObjectRegistry& registry,
                                           KPSPrometheanObject* parent, bool registerChild);
    virtual bool ReadProperty(uint8_t tag, QDataStream& stream);
    virtual bool ReadMemberIds(QDataStream& stream);
    virtual bool ReadResourceId(QDataStream& stream);
    virtual void ReadActionRef(QDataStream& stream);

    virtual QString ClassName() const { return "KPSPrometheanObject"; }
    virtual QString ToString(const QString& prefix) const;
    virtual QString ResourcesToString() const;
    virtual QString ActionRefsToString() const;
    virtual QString ResourceIdsToString() const;
    virtual QString ChildrenToString() const;
    virtual QString PropertiesToString() const;
    // One property value of the given type code, or none (the code is refused, not decoded here,
    // or a user sub-type without a decoding); see the format table in KPSObjectStream.cpp.
    virtual std::unique_ptr<KPSVariantObject> ReadPropertyValue(uint8_t tag, QDataStream& stream, int16_t number,
                                                                int16_t code);

    static bool IsKnownValueType(int16_t code);

    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    int16_t GetType() const { return m_type; }
    void SetType(int16_t type) { m_type = type; }
    QString GetIdText() const { return QString::number(m_id); }

    void AddProperty(std::unique_ptr<KPSProperty> property) { m_properties.push_back(std::move(property)); }
    // Appends a child unless that would make this object its own descendant (the child is this
    // object, or this object is found below the child): false then, and nothing changes.
    bool AddChild(KPSPrometheanObject* child);
    void AddResourceId(int32_t id) { m_resourceIds.push_back(id); }
    void AddActionRef(int32_t id) { m_actionRefs.push_back(id); }
    void AddResource(KPSPrometheanObject* object) { m_resources.push_back(object); }
    void AddReferencedBy(KPSPrometheanObject* object) { m_referencedBy.push_back(object); }

    size_t GetResourceCount() const { return m_resources.size(); }
    KPSPrometheanObject* GetResourceAt(size_t i) const { return i < m_resources.size() ? m_resources[i] : nullptr; }
    const std::vector<KPSPrometheanObject*>& GetResources() const { return m_resources; }
    size_t GetReferencedByCount() const { return m_referencedBy.size(); }
    KPSPrometheanObject* GetReferencedByAt(size_t i) const
    {
        return i < m_referencedBy.size() ? m_referencedBy[i] : nullptr;
    }
    size_t GetActionRefCount() const { return m_actionRefs.size(); }
    int32_t GetActionRefAt(size_t i) const { return i < m_actionRefs.size() ? m_actionRefs[i] : 0; }
    const std::vector<KPSPrometheanObject*>& GetChildren() const { return m_children; }
    const std::vector<std::unique_ptr<KPSProperty>>& GetProperties() const { return m_properties; }
    const std::vector<int32_t>& GetMemberIds() const { return m_memberIds; }
    const std::vector<int32_t>& GetResourceIds() const { return m_resourceIds; }

    bool FindChildrenByType(int16_t type, std::vector<KPSPrometheanObject*>& out) const;
    // This object's properties whose value has the user type, then each child's subtree in order,
    // each object visited once.
    bool FindPropertiesByValueType(int userType, std::vector<const KPSProperty*>& out) const;
    bool FindResourcePropertiesByValueType(int userType, std::vector<const KPSProperty*>& out) const;

    bool GetBoolProperty(int32_t number) const;
    bool GetIntProperty(int32_t number, int32_t& value) const;
    uint32_t GetUIntProperty(int32_t number) const; // the last match
    bool GetDoubleProperty(int32_t number, double& value) const;
    bool GetStringProperty(int32_t number, QString& text) const;
    bool GetColorProperty(int32_t number, QColor& colour) const;
    bool GetColor40Argb(uint32_t& argb) const;
    QString GetResourceString(int32_t number, QString& idText) const;

    // Files of the resources of type 30 (clips and sounds).
    QString GetResourceFileString(int32_t number) const;
    QString GetResourceFileName() const { return GetResourceFileString(3); }
    QStringList GetResourceFilePath() const { return GetResourceFileString(4).split('/'); }
    QString GetResourceFileLocation(const KPSObjectRegistry& registry) const;

    // True when `target` is this object or lies below it; also true when the walk would pass
    // `budget` objects, so that a caller refusing a cycle refuses a doubtful one too.
    bool Reaches(const KPSPrometheanObject* target, size_t budget) const;

    // Shared by the annotations and images: the first child of type 20 and of type 15.
    KPSInk* FirstInk() const;
    KPSTransform* FirstTransform() const;

protected:
    // The value through FindPropertiesByValueType, the first (or the last) match.
    const KPSProperty* FindProperty(int userType, int32_t number, bool last = false) const;

    int32_t m_id = 0;
    int16_t m_type = 0;
    std::vector<std::unique_ptr<KPSProperty>> m_properties;
    std::vector<KPSPrometheanObject*> m_resources;
    std::vector<int32_t> m_memberIds;
    std::vector<KPSPrometheanObject*> m_children;
    std::vector<KPSPrometheanObject*> m_referencedBy;
    std::vector<int32_t> m_resourceIds;
    std::vector<int32_t> m_actionRefs;
};

#define KPS_SIMPLE_CLASS(Name, Base)                                                                                  \
    class Name : public Base {                                                                                        \
    public:                                                                                                           \
        QString ClassName() const override { return #Name; }                                                          \
        QString ToString(const QString&) const override { return KPSPrometheanObject::ToString(#Name); }              \
    };

class KPSFlipChart : public KPSPrometheanObject {
public:
    KPSFlipChart() { m_type = 1; }
    QString ClassName() const override { return "KPSFlipChart"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSFlipChart"); }
};

class KPSPage : public KPSPrometheanObject {
public:
    KPSPage() { m_type = 2; }
    QString ClassName() const override { return "KPSPage"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSPage"); }
    float GetWidth() const;
    float GetHeight() const;
};

class KPSAnnotation : public KPSPrometheanObject {
public:
    QString ClassName() const override { return "KPSAnnotation"; }
    virtual QString Describe() const { return ToString("KPSPrometheanObject"); }
    virtual bool IsAnnotation() const { return true; }
    virtual bool InkTypeIsTwo() const;
    virtual bool IsVisible() const;
    virtual double GetPenWidth() const;
    virtual float GetRotation() const;
    virtual void GetPoints(QList<QPointF>& points) const;
    virtual void GetBounds(const QList<QPointF>& points, KPSRect& bounds) const;
    virtual void GetPositionRect(KPSRect& rect) const;
    virtual void GetLineColor(uint32_t& colour) const;
    virtual void GetFillColor(uint32_t& colour) const;
    virtual bool GetFillFlag(int32_t& flag) const;
    virtual bool GetLineStyle(int32_t& style) const;
    virtual KPSInk* GetInk() const { return FirstInk(); }
    virtual KPSTransform* GetTransform() const { return FirstTransform(); }
};

class KPSConnector : public KPSAnnotation {
public:
    QString ClassName() const override { return "KPSConnector"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSConnector"); }
    void GetPoints(QList<QPointF>& points) const override;
    bool IsClosedPath() const;
};

class KPSImageAnnotation : public KPSPrometheanObject {
public:
    QString ClassName() const override { return "KPSImageAnnotation"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSImageAnnotation"); }
    KPSInk* GetInk() const { return FirstInk(); }
    KPSTransform* GetTransform() const { return FirstTransform(); }
    bool IsVisible() const;
    void GetLineColor(uint32_t& colour) const;
    float GetRotation() const;
    void GetPositionRect(KPSRect& rect) const;
    int32_t GetBackgroundImageMode() const;
    void GetPlacement(const KPSRect& in, KPSRect& out) const;
};

class KPSTextAnnotation : public KPSAnnotation {
public:
    QString ClassName() const override { return "KPSTextAnnotation"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSTextAnnotation"); }
    std::unique_ptr<KPSVariantObject> ReadPropertyValue(uint8_t tag, QDataStream& stream, int16_t number,
                                                        int16_t code) override;
    void GetTextRuns(std::vector<KPSPrometheanObject*>& runs) const;
    void GetHtmlText(QString& text) const;
    void GetPlacement(float left, float top, float right, float bottom, KPSRect& out) const;
};

class KPSTransform : public KPSPrometheanObject {
public:
    QString ClassName() const override { return "KPSTransform"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSTransform"); }
    void GetPointProperty(int32_t number, QPointF& point) const;
    void GetOffset(QPointF& point) const { GetPointProperty(2, point); }
    // A transform without a scale keeps the points' size: (1, 1).
    void GetScale(QPointF& point) const;
    void GetFlagProperty(int32_t number, bool& flag) const;
    bool IsMirroredHorizontally() const;
    bool IsMirroredVertically() const;
    static void GetBounds(const QList<QPointF>& points, KPSRect& bounds);
    static void RotatePoints(QPointF& a, QPointF& b, double degrees);
    static void RotateRect(KPSRect& rect, double degrees);
    void ApplyToPoints(QList<QPointF>& points, double degrees) const;
};

KPS_SIMPLE_CLASS(KPSResourceRegister, KPSPrometheanObject)
KPS_SIMPLE_CLASS(KPSGroupObject, KPSPrometheanObject)
KPS_SIMPLE_CLASS(KPSOrigin, KPSPrometheanObject)
KPS_SIMPLE_CLASS(KPSResourceReference, KPSPrometheanObject)
KPS_SIMPLE_CLASS(KPSTextRun, KPSPrometheanObject)
KPS_SIMPLE_CLASS(KPSLabel, KPSPrometheanObject)

class KPSInk : public KPSPrometheanObject {
public:
    QString ClassName() const override { return "KPSInk"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSInk"); }
    void GetColor(int32_t number, uint32_t& colour) const; // the last match; opaque black when none
    void GetLineColor(uint32_t& colour) const { GetColor(7, colour); }
    void GetFillColor(uint32_t& colour) const { GetColor(9, colour); }
    double GetPenWidth() const;
    bool GetFillFlag(int32_t& flag) const;
    bool InkTypeIsTwo() const;
    bool InkFlag10IsOne() const;
    int32_t GetLineStyleCode() const;
};

class KPSAction : public KPSPrometheanObject {
public:
    QString ClassName() const override { return "KPSAction"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSAction"); }
    int32_t GetPageCommand() const;
    QString GetLinkTarget() const;
};

class KPSBackground : public KPSPrometheanObject {
public:
    QString ClassName() const override { return "KPSBackground"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSBackground"); }
    uint32_t GetBackgroundColor() const;
};

class KPSMultimedia : public KPSAnnotation {
public:
    QString ClassName() const override { return "KPSMultimedia"; }
    QString ToString(const QString&) const override { return KPSPrometheanObject::ToString("KPSMultimedia"); }
    bool IsVisible() const override { return GetBoolProperty(6); }
    uint32_t GetClipNumber() const { return GetUIntProperty(45); }
    void GetPlacement(const KPSRect& in, KPSRect& out) const;
};

#undef KPS_SIMPLE_CLASS
