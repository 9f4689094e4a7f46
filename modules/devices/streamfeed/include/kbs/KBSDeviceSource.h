// The device source and the contract between links, the device source and the protocols: a
// link (KBSConnection) is a byte stream to one device; a protocol factory makes a protocol
// object for a link of its connection type; the device source offers every free link to the
// matching factories and runs one thread per attached device.
#pragma once

#include "kos/KOSIO.h"

KOS_DEFINE_ID(IID_KBSDeviceSource, "{1BFCBFCA-98A5-4697-871A-7C0B27BED6DA}");
KOS_DEFINE_ID(IID_KBSConnection, "{D0035538-92E5-4E61-A02B-9999C094AAFC}");
KOS_DEFINE_ID(IID_KBSHubConnection, "{0323BB8F-E241-4004-991B-5266B2B2C183}");
KOS_DEFINE_ID(IID_KBSProtocol, "{80C31F2C-94E2-48B7-B335-44393F78DF0F}");
KOS_DEFINE_ID(IID_KBSProtocolFactory, "{3E90F8D6-2022-4113-B958-807BF5300E5A}");
KOS_DEFINE_ID(IID_KBSHubProtocolFactory, "{50183BB0-E7E2-4D91-97CD-721F80BB48FB}");
KOS_DEFINE_ID(IID_KBSVoteProtocolFactory, "{1ADF5E45-AE2C-4878-8114-25B33DD4E211}");

// Optional services of the device source (hubs and vote devices).
// The hub ids are the hub module's (khd/KHDHub.h), repeated here for links without its headers.
#ifndef KHD_SERVICE_IDS_DEFINED
#define KHD_SERVICE_IDS_DEFINED
KOS_DEFINE_ID(IID_KHDHubFactory, "{CC097F7E-10A8-49FD-9D18-56E81B8EE751}");
KOS_DEFINE_ID(IID_KHDHubManager, "{EBF0C4AE-DEAC-489A-BB6C-9F44A5E9D92A}");
KOS_DEFINE_ID(KHD_EVENT_TYPE_HUB_DEVICE, "{FA776242-CA0D-4367-9092-B11E81135841}");
#endif
// The vote device ids are the vote module's (kvd/KVDDevice.h), repeated here likewise.
#ifndef KVD_SERVICE_IDS_DEFINED
#define KVD_SERVICE_IDS_DEFINED
KOS_DEFINE_ID(IID_KVDDeviceFactory, "{11F81D2C-B88A-4991-8EA3-701F7DF9A2C0}");
KOS_DEFINE_ID(IID_KVDDeviceManager, "{237FCAED-4706-4BD2-A20A-BBB8437F687E}");
KOS_DEFINE_ID(KVD_EVENT_TYPE_VOTE_DEVICE, "{7BA31678-6F04-4189-8A2E-6546707693B6}");
#endif

// Connection types: the high half names the transport, the low half a variant (0xFFFF matches
// every variant); from 0xFFFF0000 up a type matches every other.
inline constexpr uint32_t KBS_CONNECTION_HID = 0x10000;
inline constexpr uint32_t KBS_CONNECTION_USB8 = 0x20000;
inline constexpr uint32_t KBS_CONNECTION_USB64 = 0x20001;
inline constexpr uint32_t KBS_CONNECTION_SECOND_PEN = 0x20002;
inline constexpr uint32_t KBS_CONNECTION_VOTE = 0x30000;
inline constexpr uint32_t KBS_CONNECTION_HUB_OTHER = 0x40000;
inline constexpr uint32_t KBS_CONNECTION_UNKNOWN = 0xFFFFFFFF;

// KBSProtocol::ReadEvent results.
inline constexpr int32_t KBS_EVENT_NONE = 0;
inline constexpr int32_t KBS_EVENT_PEN_DOWN = 256;
inline constexpr int32_t KBS_EVENT_PEN_UP = 257;
inline constexpr int32_t KBS_EVENT_PEN_MOVE = 258;
inline constexpr int32_t KBS_EVENT_COMMAND = 512;
inline constexpr int32_t KBS_EVENT_LINK_LOST = 768;
inline constexpr int32_t KBS_EVENT_STYLE = 1024;

class KHDHub;
class KBSHubProtocol;
class KBSVoteProtocol;

// A byte-stream link to one device.
class KBSConnection : public KOSInterface {
public:
    // Makes the link's IO and opens it for reading and writing; false when already open (error
    // 8) or the IO cannot be opened.
    virtual bool Open() = 0;
    // The open IO, with a reference; false (null) when not open.
    virtual bool GetIO(KOSIO** out) = 0;
    // Closes and drops the IO; a Read in progress on another thread ends at the latest when its
    // time-out expires, and later Reads fail.
    virtual bool Close() = 0;
    // The device source tells when a device thread takes (true) or gives back (false) the link.
    virtual void SetInUse(bool inUse) = 0;
    // 0 for directly attached links, -1 for links behind a hub.
    virtual int32_t GetNetID() = 0;
    virtual uint32_t GetType() = 0;
    virtual int32_t GetLastError() = 0;
};

class KBSHubConnection : public KBSConnection {
public:
    virtual bool GetHubDevice(KHDHub** out) = 0;
};

// One attached capture device's protocol. Calling order: Setup once, ReadEvent repeatedly on
// the device thread, Close.
class KBSProtocol : public KOSInterface {
public:
    // Called with the link open: keeps the link, identifies the device. productId -1: not
    // identified. `info` (may be left null) goes to the caller.
    virtual bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info) = 0;
    virtual bool Close() = 0;
    // One KBS_EVENT_... result with its outputs.
    virtual int32_t ReadEvent(int32_t* penOrCode, int32_t* flags, float point[2]) = 0;
    virtual bool Command(uint32_t argument) = 0;
};

class KBSProtocolFactory : public KOSInterface {
public:
    virtual uint32_t GetConnectionType() = 0;
    virtual bool CreateProtocol(KBSProtocol** out) = 0;
};

class KBSHubProtocolFactory : public KOSInterface {
public:
    virtual uint32_t GetConnectionType() = 0;
    virtual bool CreateProtocol(KBSHubProtocol** out) = 0;
};

class KBSVoteProtocolFactory : public KOSInterface {
public:
    virtual uint32_t GetConnectionType() = 0;
    virtual bool CreateProtocol(KBSVoteProtocol** out) = 0;
};

// The service: registries of links and protocol factories, and the scan.
class KBSDeviceSource : public KOSInterface {
public:
    virtual bool AddProtocolFactory(KBSProtocolFactory* factory) = 0;
    // False while the source runs.
    virtual bool RemoveProtocolFactory(KBSProtocolFactory* factory) = 0;
    virtual bool AddHubProtocolFactory(KBSHubProtocolFactory* factory) = 0;
    virtual bool RemoveHubProtocolFactory(KBSHubProtocolFactory* factory) = 0;
    virtual bool AddVoteProtocolFactory(KBSVoteProtocolFactory* factory) = 0;
    virtual bool RemoveVoteProtocolFactory(KBSVoteProtocolFactory* factory) = 0;
    virtual bool AddConnection(KBSConnection* link) = 0;
    // While running: closes the link and waits until no device thread owns it.
    virtual bool RemoveConnection(KBSConnection* link) = 0;
};
