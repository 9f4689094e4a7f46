// One day of a class (KSADateData: the date and the sessions held on it) and the panel that shows
// it: the day's sessions by kind and who was present, absent, tardy or excused.
#pragma once

#include <cstdint>
#include <vector>

#include "KSAVotePanels.h"
#include "kos/KOSSystem.h"

class KSADateData final : public KOSInterface {
public:
    KSADateData(const KOS_DATETIME& date, KVMSession* first);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    const KOS_DATETIME& GetDate() const { return m_date; }
    // Appends the session unless one of the same id is listed.
    void AddSession(KVMSession* session);
    // False when no session of that id is listed.
    bool RemoveSession(KVMSession* session);
    // A new list of the day's sessions.
    bool GetSessions(KOSList** out) const;

private:
    uint32_t m_refCount = 1;
    KOS_DATETIME m_date{};
    std::vector<KDKPtr<KVMSession>> m_sessions;
};

class KSADatePanel final : public KSAVotePanel {
public:
    KSADatePanel(KWSWindow* parent, bool attendanceOnly);

    void SetDate(KVMClass* shown, KSADateData* day);

private:
    bool m_attendanceOnly;
    KDKPtr<KGSImage> m_spacer, m_students, m_absent, m_tardy, m_excused, m_test, m_homework, m_misc;
};
