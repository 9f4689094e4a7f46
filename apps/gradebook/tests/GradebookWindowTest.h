// The main window's setting: a gradebook of the test's own whose manager hosts the vote model's
// message object (its events are delivered in this process, through the window's event manager
// as from any other writer), and one main window over it, built as the program builds it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "GradebookModelTest.h"
#include "KSAGradebookWindow.h"
#include "PumpMessages.h"
#include "kdk/KDKEventManager.h"

class GradebookMainTest : public GradebookModelTest {
protected:
    void SetUp() override
    {
        GradebookModelTest::SetUp();
        ASSERT_TRUE(KVMManager_->CreateBusObject(true));
        KDKEventManager::Startup();
    }
    void TearDown() override
    {
        CloseWindow();
        KDKEventManager::Shutdown();
        GradebookModelTest::TearDown();
    }

    KSAGradebookWindow* Open()
    {
        window = new KSAGradebookWindow;
        Settle();
        return window;
    }
    void CloseWindow()
    {
        if (window == nullptr) return;
        window->Release();
        window = nullptr;
        GradebookPump(20);
    }
    // Lets the model's events reach the window. A mark cast on the model's source after them is
    // handed on after them, however long the event host takes on a busy machine: once every
    // holder has let go of the mark, they have all been handled.
    void Settle(uint32_t ms = 60)
    {
        KDKPtr<KOSEventSource> source;
        if (KSAVoteManager.IsValid() && KSAVoteManager->GetEventSource(&source) && source.IsValid() &&
            KDKEventFactory.IsValid()) {
            struct Mark final : KOSEventTriggerCallback {
                std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
                void OnTriggered() override
                {
                    *released = true;
                    delete this;
                }
            };
            static const GUID kMarkType = {0x5d3c1f0a, 0x8e21, 0x4b57, {0x9a, 0x0c, 0x3e, 0x6f, 0x14, 0x72, 0xd8, 0x4b}};
            const KOS_EVENT_DATA record{sizeof(KOS_EVENT_DATA),
                                        KOSMakeEventCode(KDKEventFactory->GetEventType(&kMarkType), 0xFF, 0xFF), nullptr,
                                        nullptr};
            auto* mark = new Mark;
            const std::shared_ptr<std::atomic<bool>> released = mark->released;
            KDKPtr<KOSEvent> event;
            if (KDKEventFactory->CreateTriggerEvent(&record, mark, &event) && event.IsValid()) {
                source->Cast(event.Get());
                event.Release();
                EXPECT_TRUE(PumpWindowMessagesUntil([&] { return released->load(); }, 30000))
                    << "the model's events do not reach the window";
            } else {
                delete mark;
            }
        }
        GradebookPump(ms);
    }

    KSAGridWindow* Grid() { return window->Grid(); }
    KWSWindow* GridWindow() { return window->Grid()->GetWindow(); }

    // The column titles left to right, the row-header column left out.
    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        for (uint32_t i = 1; i < Grid()->GetColumnCount(); ++i) {
            std::u16string title;
            Grid()->GetColumnTitle(Grid()->GetColumnIdAt(i), &title);
            titles.push_back(Narrow(title));
        }
        return titles;
    }
    // The texts of one column for the data rows, top to bottom.
    std::vector<std::string> Column(uint16_t column)
    {
        std::vector<std::string> texts;
        for (uint32_t i = 1; i < Grid()->GetRowCount(); ++i) {
            std::u16string text;
            Grid()->GetCellText(Grid()->GetRowIdAt(i), column, &text);
            texts.push_back(Narrow(text));
        }
        return texts;
    }
    std::string Cell(uint16_t row, uint16_t column)
    {
        std::u16string text;
        Grid()->GetCellText(row, column, &text);
        return Narrow(text);
    }
    std::string Footer(uint16_t column);
    // The items of a drop-down after its prompt.
    static std::vector<std::string> Items(KWSListWindow* list)
    {
        std::vector<std::string> items;
        for (uint16_t i = 1; i < list->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            list->GetItemText(list->GetItemID(i), &text);
            items.push_back(text.IsValid() && text->GetBuffer() != nullptr ? Narrow(text->GetBuffer()) : "");
        }
        return items;
    }
    static std::string Selected(KWSListWindow* list)
    {
        const uint16_t item = list->GetSelectedItem();
        KDKPtr<KOSString> text;
        if (item == GRID_NO_ID || !list->GetItemText(item, &text) || !text.IsValid()) return "";
        return Narrow(text->GetBuffer());
    }
    // Chooses the item of `list` whose text is `text` as the teacher does.
    void Choose(KWSListWindow* list, const std::string& text)
    {
        for (uint16_t i = 0; i < list->GetItemCount(); ++i) {
            KDKPtr<KOSString> item;
            list->GetItemText(list->GetItemID(i), &item);
            if (item.IsValid() && Narrow(item->GetBuffer()) == text) {
                list->SetSelectedItem(list->GetItemID(i));
                window->OnSelectionChanged(list);
                Settle();
                return;
            }
        }
        ADD_FAILURE() << "no item " << text;
    }
    KDKPtr<KVMSession> NewSession(KVMClass* owner, const char16_t* name, KOS_DATETIME day, int32_t type = KVM_SESSION_TEST)
    {
        KDKPtr<KVMSession> made;
        EXPECT_TRUE(owner->CreateSession(name, type, day, &made));
        return made;
    }
    static KOS_DATETIME At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 9, uint16_t minute = 0)
    {
        KOS_DATETIME date = Day(year, month, day);
        date.hour = hour;
        date.minute = minute;
        return date;
    }
    // Opens the class in view 2 as a double-click on its row does.
    void OpenClass(KVMClass* owner)
    {
        window->OnRowHeaderDoubleClick(GridWindow(), window->RowOfClass(owner->GetId()));
        Settle();
    }

    // Whether one text item of the panel shows `plain`.
    static bool PanelShows(const KSAInformationPanel* panel, const std::u16string& plain)
    {
        for (int32_t id = 0; panel != nullptr && id < 64; ++id) {
            const KSA_PANEL_ITEM* item = panel->GetItem(id);
            if (item != nullptr && item->text.find(plain) != std::u16string::npos) return true;
        }
        return false;
    }

    KSAGradebookWindow* window = nullptr;
};

inline std::string GradebookMainTest::Footer(uint16_t column)
{
    std::u16string text;
    Grid()->GetFooterText(column, &text);
    return Narrow(text);
}
