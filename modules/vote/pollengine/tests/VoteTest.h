// The vote model against a core started as the system process with the graphics module: every
// test starts with a new gradebook in the install's data folder, the model made the way the
// module makes it, and the manager's message object as the bus host, so events are delivered in
// this process. Rows are counted straight from the file.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessTestCore.h"
#include "KVMDatabase.h"
#include "KVMManagerImpl.h"
#include "KVMModel.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kvm/KVMModel.h"

// The folder of the gradebook under the current XDG_DATA_HOME.
inline std::string GradebookFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data != nullptr ? data : "") + "/kavra/vote";
}
inline std::string GradebookPath() { return GradebookFolder() + "/gradebook.db"; }

inline void RemoveGradebook()
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(GradebookPath() + suffix);
}

// One connection of the test's own to a database file.
class Sql {
public:
    explicit Sql(const std::string& path, bool create = false)
    {
        const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) ADD_FAILURE() << "cannot open " << path;
        sqlite3_busy_timeout(m_db, 5000);
        // The test's own writes are fixtures: they need not wait for the disk.
        sqlite3_exec(m_db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }
    ~Sql() { sqlite3_close(m_db); }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;

    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }
    // Every row of the result, its columns as text ("NULL" for NULL) joined by '|'.
    std::vector<std::string> Rows(const std::string& sql)
    {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(m_db);
            return rows;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0) row += "|";
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }
    std::string One(const std::string& sql)
    {
        const std::vector<std::string> rows = Rows(sql);
        return rows.empty() ? "" : rows.front();
    }
    int Count(const std::string& sql) { return std::atoi(One(sql).c_str()); }

private:
    sqlite3* m_db = nullptr;
};

// Every event of a source, as (group, code), with the date of attendance events.
class EventLog final : public KOSEventListenerCallback {
public:
    struct Entry {
        uint32_t group, code;
        void* sender;
        KOS_DATETIME date;
    };
    void Attach(KOSEventSource* source)
    {
        m_source = source;
        ASSERT_TRUE(KDKEventFactory->CreateEventListener(this, false, &m_listener));
        ASSERT_TRUE(KDKEventFactory->GetEventHost(&m_host));
        m_host->AddListener(source, m_listener.Get());
    }
    void Detach()
    {
        if (m_host.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
        m_host.Release();
        m_listener.Release();
        m_source.Release();
    }
    void OnEvent(KOSEvent* event) override
    {
        const uint32_t code = event->GetType();
        Entry entry{KOSEventGroupOf(code), KOSEventCodeOf(code), event->GetData()->context, {}};
        if (entry.group == KVM_GROUP_STUDENT && entry.code == KVM_STUDENT_ATTENDANCE &&
            event->GetData()->size >= sizeof(KVM_ATTENDANCE_EVENT_DATA))
            entry.date = static_cast<const KVM_ATTENDANCE_EVENT_DATA*>(event->GetData())->date;
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }
    // Everything cast before now, taken: a marker of group 200 is cast and waited for.
    std::vector<std::pair<uint32_t, uint32_t>> Take()
    {
        KOS_EVENT_DATA marker{sizeof marker, KOSMakeEventCode(0xFFF, 200, 0), m_source.Get(), KOSEventAccessor};
        KDKPtr<KOSEvent> event;
        EXPECT_TRUE(KDKEventFactory->CreateEvent(&marker, &event));
        m_source->Cast(event.Get());
        std::unique_lock lock(m_mutex);
        // Events from other programs may arrive after the marker: any place in the list counts.
        const bool arrived = m_changed.wait_for(lock, std::chrono::seconds(10), [this] {
            return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.group == 200; });
        });
        EXPECT_TRUE(arrived) << "the marker did not arrive";
        std::vector<std::pair<uint32_t, uint32_t>> taken;
        for (const Entry& entry : m_entries)
            if (entry.group != 200) taken.emplace_back(entry.group, entry.code);
        m_last = m_entries;
        m_entries.clear();
        return taken;
    }
    // The entries of the last Take, marker included.
    const std::vector<Entry>& Last() const { return m_last; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries, m_last;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
};

using Events = std::vector<std::pair<uint32_t, uint32_t>>;

class VoteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_core = new HeadlessTestCore;
        s_core->Start("pollengine", 47500, {"paintkit.so"}, KOS_CORE_SYSTEM_PROCESS, {IID_KGSGraphicsFactory});
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(KDKConnectCore(s_core->root, nullptr));
        ASSERT_TRUE(KDKConnectGraphics());
    }
    static void TearDownTestSuite()
    {
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        s_core->Stop();
        delete s_core;
        s_core = nullptr;
    }
    void SetUp() override
    {
        RemoveGradebook();
        ASSERT_TRUE(KVMStartModel());
        ASSERT_TRUE(KVMManager_->CreateBusObject(true));
        KDKPtr<KOSEventSource> source;
        ASSERT_TRUE(KVMManager_->GetEventSource(&source));
        events.Attach(source.Get());
        manager = KVMManager_;
    }
    void TearDown() override
    {
        events.Detach();
        manager = nullptr;
        KVMStopModel();
    }

    KDKPtr<KVMClass> NewClass(const char16_t* name)
    {
        KDKPtr<KVMClass> made;
        EXPECT_TRUE(manager->CreateClass(name, false, &made));
        return made;
    }
    KDKPtr<KVMStudent> NewStudent(const char16_t* first)
    {
        KDKPtr<KVMStudent> made;
        EXPECT_TRUE(manager->CreateStudent(first, u"", u"Doe", false, &made));
        return made;
    }
    static KOS_DATETIME Day(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0)
    {
        KOS_DATETIME date{};
        date.year = year;
        date.month = month;
        date.day = day;
        date.hour = hour;
        date.minute = minute;
        return date;
    }
    static std::u16string Text(KOSString* text) { return text != nullptr ? text->GetBuffer() : u""; }

    static inline HeadlessTestCore* s_core = nullptr;
    KVMManagerImpl* manager = nullptr;
    EventLog events;
};
