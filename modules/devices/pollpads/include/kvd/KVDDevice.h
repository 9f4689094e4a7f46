// Vote devices: the vote base units (radio receivers of the students' handsets), the master
// device that merges them under one handset numbering, their manager and factory, and the value
// objects of an assessment (questions, responses, feedback). The system process drives the units
// through a KVDDeviceCallback; every other process holds bus mirrors of them.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

class KGSImage;

KOS_DEFINE_ID(IID_KVDDevice, "{67C4C869-A76E-4EBA-8D7F-115A89FA48C4}");
#ifndef KVD_SERVICE_IDS_DEFINED
#define KVD_SERVICE_IDS_DEFINED
KOS_DEFINE_ID(IID_KVDDeviceManager, "{237FCAED-4706-4BD2-A20A-BBB8437F687E}");
KOS_DEFINE_ID(IID_KVDDeviceFactory, "{11F81D2C-B88A-4991-8EA3-701F7DF9A2C0}");
KOS_DEFINE_ID(KVD_EVENT_TYPE_VOTE_DEVICE, "{7BA31678-6F04-4189-8A2E-6546707693B6}");
#endif
KOS_DEFINE_ID(IID_KVDAssessment, "{AC78E585-1680-4327-9927-BDC8BAA7948E}");
KOS_DEFINE_ID(IID_KVDQuestion, "{11F7F68E-C582-4F0E-8856-52907BAE5C96}");
KOS_DEFINE_ID(IID_KVDResponse, "{64865C6F-8591-4794-8DE2-9C81011BB736}");
KOS_DEFINE_ID(IID_KVDFeedback, "{09805285-A36C-45D7-8828-DA65C4B7AED3}");

// Unit code and device id of the master device; a unit code of -1 also keeps a device off the bus.
inline constexpr uint32_t KVD_MASTER_ID = 0xFFFFFFFF;

// Event groups and codes of the vote device family (KOSMakeEventCode with the family's number).
inline constexpr uint32_t KVD_GROUP_LIST = 0;
inline constexpr uint32_t KVD_GROUP_DEVICE = 1;
inline constexpr uint32_t KVD_GROUP_ASSESSMENT = 2;
inline constexpr uint32_t KVD_DEVICE_ADDED = 0;        // group 0
inline constexpr uint32_t KVD_DEVICE_REMOVED = 1;      // group 0; a trigger releases the device
inline constexpr uint32_t KVD_NAME_CHANGED = 0;        // group 1
inline constexpr uint32_t KVD_CONNECTION_CHANGED = 1;  // group 1
inline constexpr uint32_t KVD_ASSESSMENT_STARTED = 0;  // group 2
inline constexpr uint32_t KVD_ASSESSMENT_STOPPED = 1;  // group 2
inline constexpr uint32_t KVD_RESPONSE = 2;            // group 2; a trigger releases the response

class KVDDevice;
class KVDResponse;

// Every event of the family but KVD_RESPONSE: the device it is about.
struct KVD_DEVICE_EVENT_DATA : KOS_EVENT_DATA {
    KVDDevice* device;
    KOSEventAccessorProc deviceAccessor;
};

// KVD_RESPONSE: the device and the answer (borrowed for the delivery).
struct KVD_RESPONSE_EVENT_DATA : KVD_DEVICE_EVENT_DATA {
    KVDResponse* response;
    KOSEventAccessorProc responseAccessor;
};

// What the unit reports about itself (given to KVDDeviceFactory::CreateDevice).
struct KVD_DEVICE_INFO {
    uint32_t Capabilities;
    uint32_t Buttons;
    uint32_t UnitS; // handsets served
};

// Response answer words: one bit per choice.
inline constexpr uint32_t KVD_ANSWER_TEXT = 0x1000000;     // GetAnswer of a response with text
inline constexpr uint32_t KVD_ANSWER_MULTIPLE = 0x2000000; // GetAnswer of several answer words

class KVDQuestion : public KOSInterface {
public:
    virtual uint32_t GetId() = 0;
    // 1, 2, 4, 8 or 16.
    virtual uint32_t GetType() = 0;
    virtual bool GetText(KOSString** out) = 0;
    // Copies (one reference each); false when the question has none.
    virtual bool GetAnswers(KOSArray** out) = 0;
    virtual bool GetAnswerList(KOSArray** out) = 0;
    virtual bool GetImages(KOSArray** out) = 0;
    virtual bool GetImage(KGSImage** out) = 0;
    virtual bool SetId(uint32_t id) = 0;
    virtual bool SetType(uint32_t type) = 0;
    virtual bool SetText(const char16_t* text) = 0;
    // Keep copies; false for null.
    virtual bool SetAnswers(KOSArray* answers) = 0;
    virtual bool SetAnswerList(KOSArray* answers) = 0;
    virtual bool SetImages(KOSArray* images) = 0;
    virtual bool SetImage(KGSImage* image) = 0;
};

class KVDAssessment : public KOSInterface {
public:
    virtual uint32_t GetFlags() = 0;
    virtual bool SetFlags(uint32_t flags) = 0;
    // A new list sharing the questions; `flag` is not read.
    virtual bool GetQuestions(KOSList** out, uint32_t flag) = 0;
    virtual bool AddQuestion(KVDQuestion* question) = 0;
    virtual bool RemoveQuestion(KVDQuestion* question) = 0;
    virtual bool RemoveAllQuestions() = 0;
};

class KVDResponse : public KOSInterface {
public:
    virtual uint32_t GetHandset() = 0;
    virtual bool SetHandset(uint32_t handset) = 0;
    virtual uint32_t GetQuestionId() = 0;
    virtual bool SetQuestionId(uint32_t id) = 0;
    // KVD_ANSWER_TEXT, KVD_ANSWER_MULTIPLE or the one answer word (0 without any).
    virtual uint32_t GetAnswer() = 0;
    // Without a buffer the number of words; with one, -1 when `capacity` is too small.
    virtual int32_t GetAnswers(uint32_t* buffer, uint32_t capacity) = 0;
    virtual bool GetText(KOSString** out) = 0;
    virtual bool SetAnswer(uint32_t answer) = 0;
    virtual bool SetAnswers(const uint32_t* words, uint32_t count) = 0;
    virtual bool SetText(const char16_t* text) = 0;
    virtual uint32_t GetTime() = 0;
    virtual bool SetTime(uint32_t time) = 0;
};

class KVDFeedback : public KOSInterface {
public:
    virtual uint32_t GetHandset() = 0;
    // The top byte selects what the handset shows.
    virtual uint32_t GetState() = 0;
    virtual uint32_t GetValue() = 0;
    // A new string, empty without a text.
    virtual bool GetText(KOSString** out) = 0;
    virtual bool SetHandset(uint32_t handset) = 0;
    virtual bool SetState(uint32_t state) = 0;
    virtual bool SetValue(uint32_t value) = 0;
    virtual bool SetText(const char16_t* text) = 0;
};

// What drives a base unit in the system process; given to KVDDevice::Connect, not counted.
class KVDDeviceCallback {
public:
    virtual ~KVDDeviceCallback() = default;
    // The unit's first handset number inside the master device.
    virtual bool SetOption(uint32_t value) = 0;
    virtual bool Restart() = 0;
    virtual bool StartAssessment(KVDAssessment* assessment) = 0;
    virtual bool StopAssessment() = 0;
    // An empty collection sends nothing and succeeds; `flag` is not read.
    virtual bool UpdateFeedback(KOSCollection* feedback, uint32_t flag) = 0;
};

class KVDDevice : public KOSInterface {
public:
    virtual bool GetName(KOSString** out) = 0;
    virtual void SetName(const char16_t* name) = 0;
    // 0x01000000 | the unit's 24-bit number; -1 for the master device.
    virtual uint32_t GetUnitCode() = 0;
    virtual uint32_t GetDeviceID() = 0;
    // Rank among the merged units; -1 keeps a unit out of the master device.
    virtual uint32_t GetUID() = 0;
    virtual uint32_t GetCapabilities() = 0;
    virtual uint32_t GetButtons() = 0;
    virtual uint32_t GetUnitCount() = 0;
    virtual bool QueryDeviceInterface(const GUID* id, void** out) = 0;
    virtual bool Disconnect() = 0;
    virtual bool Connect(KVDDeviceCallback* callback, KOSInterface* connection) = 0;
    virtual bool IsConnected() = 0;
    virtual bool StartAssessment(KVDAssessment* assessment) = 0;
    virtual bool StopAssessment() = 0;
    // A new collection of the handset's responses.
    virtual bool GetResponses(uint32_t handset, KOSCollection** out) = 0;
    // `flag` is passed as 1 by every caller and not read.
    virtual bool UpdateFeedback(KOSCollection* feedback, uint32_t flag) = 0;
    // One reference for the caller; always true.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KVDDeviceManager : public KOSInterface {
public:
    // A new list of every listed device (the master device first); `flag` is not read.
    virtual bool GetDevices(KOSList** out, uint32_t flag) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KVDDeviceFactory : public KOSInterface {
public:
    // The listed device of that id when there is one; id -1 takes the next stored id. `name`
    // and `info` may be null.
    virtual bool CreateDevice(const char16_t* name, uint32_t unitCode, uint32_t deviceId, const KVD_DEVICE_INFO* info,
                              KVDDevice** out) = 0;
    virtual bool CreateAssessment(KVDAssessment** out) = 0;
    virtual bool CreateQuestion(KVDQuestion** out) = 0;
    virtual bool CreateResponse(KVDResponse** out) = 0;
    virtual bool CreateFeedback(KVDFeedback** out) = 0;
};
