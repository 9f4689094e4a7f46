// The combo box and drop-down windows: their views, items and selection, the text field, the
// width of the opened list, and the events of the user's typing and choosing.
#include <map>

#include "FramekitTest.h"
#include "KWSLayoutMetrics.h"
#include "kpl/combobox.h"
#include "kws/KWSComboBoxWindow.h"

using namespace kpl;

namespace {

std::u16string TextOf(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : u"<null>"; }

// Texts measure as the table says (0 for the others).
class TableMetrics final : public KWSLayoutMetrics {
public:
    explicit TableMetrics(std::map<std::u16string, float> widths) : m_widths(std::move(widths)) {}
    void GetBaseUnits(float* h, float* v) override { *h = *v = 2; }
    void GetCharMetrics(KWSWindow*, float* w, float* h) override { *w = *h = 8; }
    void GetTextExtent(KWSWindow*, const std::u16string& text, float* width, float* height) override
    {
        auto it = m_widths.find(text);
        *width = it == m_widths.end() ? 0 : it->second;
        *height = 12;
    }

private:
    std::map<std::u16string, float> m_widths;
};

struct ComboFixture : ::testing::Test {
    void SetUp() override
    {
        parent = MakeWindow(100, 100, 400, 300);
        ASSERT_NE(parent, nullptr);
        log.onEvent = [this](KOSEvent* event) {
            const KOS_EVENT_DATA* data = event->GetData();
            if (KOSEventGroupOf(data->code) != KWS_FAMILY_SELECTION && KOSEventGroupOf(data->code) != KWS_FAMILY_TEXT)
                return;
            std::lock_guard lock(payloadLock);
            payloads.emplace_back(KOSEventGroupOf(data->code) * 16 + KOSEventCodeOf(data->code),
                                  static_cast<const KWS_WINDOW_EVENT_DATA*>(data)->window);
        };
    }
    void TearDown() override
    {
        KWSSetLayoutMetrics(nullptr);
        for (KWSWindow* w : made) w->Release();
        if (parent != nullptr) parent->Release();
        Drain();
    }
    KWSComboBoxWindow* MakeCombo(float width = 150, float height = 20, const char16_t* text = u"init")
    {
        KWSComboBoxWindow* combo = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateComboBoxWindow(u"combo", 10, 10, width, height, KWS_STYLE_VISIBLE,
                                                                    0, parent, text, &combo));
        if (combo != nullptr) made.push_back(combo);
        Drain();
        return combo;
    }
    KWSListWindow* MakeDropDown(float width = 150)
    {
        KWSListWindow* list = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateDropDownWindow(u"drop", 10, 10, width, 20, KWS_STYLE_VISIBLE, 0,
                                                                    parent, &list));
        if (list != nullptr) made.push_back(list);
        Drain();
        return list;
    }
    template <class T>
    static T* View(KOSInterface* window, const GUID& id)
    {
        void* out = nullptr;
        if (!window->QueryInterface(&id, &out)) return nullptr;
        static_cast<KOSInterface*>(static_cast<T*>(out))->Release(); // the window holds it
        return static_cast<T*>(out);
    }
    static HWND Native(KWSWindow* window) { return CoreOf(window)->GetWindowHandle(); }
    // The (family * 16 + code, payload) of the selection and text events cast, once `count` came.
    std::vector<std::pair<uint32_t, KWSWindow*>> Events(size_t count, uint32_t ms = 2000)
    {
        const uint64_t end = GetTickCount64() + ms;
        for (;;) {
            Drain();
            {
                std::lock_guard lock(payloadLock);
                if (payloads.size() >= count || GetTickCount64() >= end) return std::exchange(payloads, {});
            }
            FramekitHost::Pump(5);
        }
    }

    EventLog log;
    std::mutex payloadLock;
    std::vector<std::pair<uint32_t, KWSWindow*>> payloads;
    KWSWindow* parent = nullptr;
    std::vector<KWSWindow*> made;
};

constexpr uint32_t kSelectionEvent = KWS_FAMILY_SELECTION * 16 + 0;
constexpr uint32_t kTextSelectionEvent = KWS_FAMILY_TEXT * 16 + 1;

} // namespace

TEST_F(ComboFixture, TheViewsOfAComboBoxAndADropDownWindow)
{
    KWSComboBoxWindow* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetType(), static_cast<uint32_t>(KWS_TYPE_COMBO_BOX));
    auto* list = View<KWSListWindow>(combo, IID_KWSListWindow);
    auto* edit = View<KWSEditWindow>(combo, IID_KWSEditWindow);
    ASSERT_TRUE(list && edit);
    EXPECT_NE(static_cast<void*>(list), static_cast<void*>(combo));
    EXPECT_NE(static_cast<void*>(edit), static_cast<void*>(combo));
    EXPECT_EQ(static_cast<void*>(View<KWSWindow>(combo, IID_KWSWindow)), static_cast<void*>(static_cast<KWSWindow*>(combo)));
    EXPECT_EQ(static_cast<void*>(View<KWSTextWindow>(combo, IID_KWSTextWindow)),
              static_cast<void*>(static_cast<KWSTextWindow*>(edit)));
    // Every view answers the same operations.
    ASSERT_TRUE(list->AddItem(4, u"four", nullptr));
    EXPECT_EQ(combo->GetItemCount(), 1);
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(edit->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"init");

    float w = 0, h = 0;
    combo->GetSize(&w, &h);
    EXPECT_EQ(h, 200); // the control's height covers its opened list, whatever was asked for
    EXPECT_EQ(combo->GetTextLimit(), 30000);
    combo->SetReadOnly(true);
    EXPECT_FALSE(combo->IsReadOnly());
    EXPECT_EQ(combo->GetElementCount(), 0u);
    // The "EDIT" child is the combo's own, subclassed while the combo holds the control.
    const HWND field = FindWindowEx(Native(combo), nullptr, u"EDIT", nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_NE(GetWindowLongPtr(field, GWLP_USERDATA), 0);
    // A right-button press on the field is the combo's input, at the combo's own coordinates.
    ASSERT_TRUE(combo->AddListener(log.listener.Get()));
    SendMessage(field, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
    SendMessage(field, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    Drain();
    const std::vector<Seen> input = log.Take(KWS_FAMILY_INPUT);
    ASSERT_FALSE(input.empty());
    EXPECT_GT(input.front().x, 5); // the field lies inside the combo's frame
    combo->RemoveListener(log.listener.Get());

    KWSListWindow* drop = MakeDropDown();
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->GetType(), static_cast<uint32_t>(KWS_TYPE_DROP_DOWN));
    EXPECT_EQ(static_cast<void*>(View<KWSWindow>(drop, IID_KWSWindow)), static_cast<void*>(static_cast<KWSWindow*>(drop)));
    EXPECT_EQ(View<KWSComboBoxWindow>(drop, IID_KWSComboBoxWindow), nullptr);
    EXPECT_EQ(View<KWSEditWindow>(drop, IID_KWSEditWindow), nullptr);
    EXPECT_EQ(View<KWSTextWindow>(drop, IID_KWSTextWindow), nullptr);
    EXPECT_EQ(FindWindowEx(Native(drop), nullptr, u"EDIT", nullptr), nullptr);
}

TEST_F(ComboFixture, ItemsKeepTheirIdsAndTheSelectionSurvivesATextChange)
{
    KWSListWindow* drop = MakeDropDown();
    ASSERT_NE(drop, nullptr);
    ASSERT_TRUE(drop->AddItem(10, u"ten", nullptr));
    ASSERT_TRUE(drop->AddItem(20, u"twenty", nullptr));
    ASSERT_TRUE(drop->InsertItem(0, 5, u"five", nullptr));
    EXPECT_EQ(drop->GetItemIndex(20), 2);
    EXPECT_EQ(drop->GetItemIndex(99), KWS_NO_ITEM);
    ASSERT_TRUE(drop->SetSelectedItem(10));
    EXPECT_EQ(drop->GetSelectedItem(), 10);
    EXPECT_TRUE(drop->IsItemSelected(10));
    EXPECT_EQ(drop->GetSelectedCount(), 1);

    struct Case {
        uint16_t changed;
        const char16_t* text;
        uint16_t selectedAfter;
    };
    for (const Case& c : {Case{10, u"TEN", 10}, Case{20, u"TWENTY", 10}}) {
        ASSERT_TRUE(drop->SetItemText(c.changed, c.text));
        KDKPtr<KOSString> text;
        ASSERT_TRUE(drop->GetItemText(c.changed, &text));
        EXPECT_EQ(TextOf(text.Get()), c.text);
        EXPECT_EQ(drop->GetSelectedItem(), c.selectedAfter) << "after changing " << c.changed;
        EXPECT_EQ(drop->GetItemIndex(c.changed), c.changed == 10 ? 1 : 2);
    }
    // An id no item has clears the selection and is refused.
    EXPECT_FALSE(drop->SetSelectedItem(99));
    EXPECT_EQ(drop->GetSelectedItem(), KWS_NO_ITEM);
    EXPECT_TRUE(drop->RemoveItem(5));
    EXPECT_EQ(drop->GetItemCount(), 2);
    EXPECT_TRUE(drop->RemoveAllItems());
    EXPECT_EQ(drop->GetItemCount(), 0);
    EXPECT_FALSE(drop->EditItem(10));
}

TEST_F(ComboFixture, TheTextFieldsSelectionLimitAndReplacement)
{
    KWSComboBoxWindow* combo = MakeCombo();
    ASSERT_NE(combo, nullptr);
    combo->SetWindowText(u"12345");
    ASSERT_TRUE(combo->SetSelection(1, 4));
    int32_t start = -7, end = -7;
    combo->GetSelection(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    ASSERT_TRUE(combo->ReplaceSelection(u"abc"));
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(combo->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"1abc5");
    KDKPtr<KOSString> range;
    range.Attach(combo->GetTextRange(2, 5));
    EXPECT_EQ(TextOf(range.Get()), u"bc5");
    range.Attach(combo->GetTextRange(-1, -1));
    EXPECT_EQ(TextOf(range.Get()), u"1abc5");

    EXPECT_TRUE(combo->SetTextLimit(3));
    EXPECT_EQ(combo->GetTextLimit(), 3);
    const HWND field = FindWindowEx(Native(combo), nullptr, u"EDIT", nullptr);
    EXPECT_EQ(SendMessage(field, EM_GETLIMITTEXT, 0, 0), 3);
}

TEST_F(ComboFixture, TheOpenedListIsAsWideAsTheWidestItem)
{
    TableMetrics metrics({{u"forty", 40}, {u"one twenty", 120}, {u"eighty", 80}});
    KWSSetLayoutMetrics(&metrics);
    KWSListWindow* empty = MakeDropDown(100);
    KWSListWindow* full = MakeDropDown(100);
    ASSERT_TRUE(empty && full);
    for (auto [id, text] : {std::pair{1, u"forty"}, {2, u"one twenty"}, {3, u"eighty"}})
        ASSERT_TRUE(full->AddItem(static_cast<uint16_t>(id), text, nullptr));
    struct Case {
        KWSListWindow* window;
        LRESULT width;
    };
    for (const Case& c : {Case{full, 130}, Case{empty, 100}}) {
        const HWND hwnd = Native(c.window);
        SendMessage(hwnd, CB_SHOWDROPDOWN, TRUE, 0);
        Drain();
        EXPECT_EQ(SendMessage(hwnd, CB_GETDROPPEDWIDTH, 0, 0), c.width);
        SendMessage(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
    }
    // The width is fitted again only after the items changed.
    SendMessage(Native(full), CB_SETDROPPEDWIDTH, 50, 0);
    SendMessage(Native(full), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessage(Native(full), CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(SendMessage(Native(full), CB_GETDROPPEDWIDTH, 0, 0), 100);
    ASSERT_TRUE(full->RemoveItem(2));
    SendMessage(Native(full), CB_SHOWDROPDOWN, TRUE, 0);
    SendMessage(Native(full), CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(SendMessage(Native(full), CB_GETDROPPEDWIDTH, 0, 0), 100);
    Drain();
}

TEST_F(ComboFixture, TypingCastsWithTheEditViewAndChoosingWithTheMainView)
{
    KWSComboBoxWindow* combo = MakeCombo(150, 20, u"");
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->AddItem(1, u"one", nullptr));
    ASSERT_TRUE(combo->AddItem(2, u"two", nullptr));
    ASSERT_TRUE(combo->AddListener(log.listener.Get()));
    auto* edit = View<KWSEditWindow>(combo, IID_KWSEditWindow);
    KWSWindow* main = View<KWSWindow>(combo, IID_KWSWindow);
    // The operations cast nothing.
    combo->SetWindowText(u"x");
    ASSERT_TRUE(combo->SetSelectedItem(1));
    Drain();
    auto quiet = Events(0);
    EXPECT_TRUE(std::none_of(quiet.begin(), quiet.end(), [](const auto& e) { return e.first == kSelectionEvent; }));

    // The focus goes on to the field.
    const HWND field = FindWindowEx(Native(combo), nullptr, u"EDIT", nullptr);
    combo->SetFocus();
    EXPECT_EQ(GetFocus(), field);
    SendMessage(field, EM_SETSEL, 1, 1);
    Drain();
    Events(1, 100); // the caret's first paint
    Key('A');
    Key('A', true);
    auto typed = Events(2);
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.front(), std::make_pair(kSelectionEvent, static_cast<KWSWindow*>(edit)));
    // The caret moved with the character: the field's next paint casts that.
    EXPECT_NE(std::find(typed.begin(), typed.end(), std::make_pair(kTextSelectionEvent, static_cast<KWSWindow*>(edit))),
              typed.end());

    // Choosing the second item from the opened list.
    const HWND hwnd = Native(combo);
    SendMessage(hwnd, CB_SHOWDROPDOWN, TRUE, 0);
    Drain();
    RECT list{};
    SendMessage(hwnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
    const auto itemHeight = static_cast<int>(SendMessage(hwnd, CB_GETITEMHEIGHT, 0, 0));
    const int x = list.left + 10, y = list.top + 1 + itemHeight + itemHeight / 2;
    Mouse(0, x, y);
    Mouse(MOUSEEVENTF_LEFTDOWN, x, y);
    Mouse(MOUSEEVENTF_LEFTUP, x, y);
    auto chosen = Events(1);
    std::erase_if(chosen, [](const auto& e) { return e.first != kSelectionEvent; });
    EXPECT_EQ(chosen, (std::vector<std::pair<uint32_t, KWSWindow*>>{{kSelectionEvent, main}}));
    EXPECT_EQ(combo->GetSelectedItem(), 2);
    KDKPtr<KOSString> shown;
    ASSERT_TRUE(combo->GetWindowText(&shown));
    EXPECT_EQ(TextOf(shown.Get()), u"two");
}
