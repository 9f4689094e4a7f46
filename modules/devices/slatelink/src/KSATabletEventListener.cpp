#include "KSATabletEventListener.h"

#include "kce/KCECommandManager.h"
#include "kdk/KDKCore.h"
#include "ksa/KSATabletManager.h"

namespace {

struct CommandRow {
    const char16_t* name;
    const char16_t* attribute;
    const char16_t* value;
    const char16_t* commandLine; // null: none
};

constexpr CommandRow kCommandRows[16] = {
    {u"KOM_CHANGE_TOOL", u"TOOL", u"SELECTION", nullptr},
    {u"KOM_CHANGE_TOOL", u"TOOL", u"PEN", nullptr},
    {u"KOM_CHANGE_TOOL", u"TOOL", u"HIGHLIGHTER", nullptr},
    {u"KOM_CHANGE_TOOL", u"TOOL", u"ERASER", nullptr},
    {u"KOM_SEND_COMMAND", u"ID", u"CUT", nullptr},
    {u"KOM_SEND_COMMAND", u"ID", u"COPY", nullptr},
    {u"KOM_SEND_COMMAND", u"ID", u"PASTE", nullptr},
    {u"KOM_SEND_COMMAND", u"ID", u"PAGE_NEW", nullptr},
    {u"KOM_SEND_COMMAND", u"ID", u"SCREEN_CAPTURE", nullptr},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_MARKUP_APP_ID, u"<CLOSE>"},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_SCRIBEPAD_APP_ID, u"<TOGGLE>"},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_SPOTLIGHT_APP_ID, u"<CLOSE>"},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_REVEAL_APP_ID, u"<CLOSE>"},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_NOTEBOOK_APP_ID, nullptr},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_TOOLS_APP_ID, u"<CLOSE>"},
    {u"KOS_APPLICATION", u"SYSNAME", KSA_RECORDER_APP_ID, u"<TOGGLE>"},
};

} // namespace

KSATabletEventListener* KSATabletEventListener::Create(KOSEventSource* source, uint32_t eventType)
{
    if (source == nullptr || !KDKEventFactory.IsValid()) return nullptr;
    auto* listener = new KSATabletEventListener(source, eventType);
    if (!KDKEventFactory->CreateEventHost(&listener->m_host) ||
        !KDKEventFactory->CreateEventListener(listener, false, &listener->m_listener) ||
        !listener->m_host->AddListener(source, listener->m_listener.Get())) {
        listener->Release();
        return nullptr;
    }
    return listener;
}

KSATabletEventListener::KSATabletEventListener(KOSEventSource* source, uint32_t eventType) : m_eventType(eventType)
{
    m_source = source;
    for (uint32_t i = 0; i < m_commands.size(); ++i) {
        const CommandRow& row = kCommandRows[i];
        KDKPtr<KOSXMLElement> element;
        if (!KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateElement(u"COMMAND", &element)) continue;
        element->SetAttribute(u"NAME", row.name);
        element->SetAttribute(row.attribute, row.value);
        if (row.commandLine != nullptr) element->SetAttribute(u"COMMAND_LINE", row.commandLine);
        m_commands[i] = element;
    }
}

KSATabletEventListener::~KSATabletEventListener()
{
    if (m_host.IsValid() && m_listener.IsValid()) m_host->RemoveListener(m_source.Get(), m_listener.Get());
    m_listener.Release();
    m_host.Release();
}

bool KSATabletEventListener::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KSATabletEventListener, IID_KOSInterface);
}

KOSXMLElement* KSATabletEventListener::CommandOf(uint32_t index) const
{
    return index < m_commands.size() ? m_commands[index].Get() : nullptr;
}

void KSATabletEventListener::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event != nullptr ? event->GetData() : nullptr;
    if (data == nullptr || KOSEventTypeOf(data->code) != (m_eventType & 0xFFF) ||
        KOSEventGroupOf(data->code) != KSA_TABLET_GROUP_KEYS ||
        KOSEventCodeOf(data->code) != KSA_TABLET_CODE_EXPRESS_KEY || data->size < sizeof(KSA_TABLET_KEY_EVENT))
        return;
    const auto* key = static_cast<const KSA_TABLET_KEY_EVENT*>(data);
    KOSXMLElement* command = CommandOf(key->index);
    if (command == nullptr || !KDKRoot.IsValid()) return;
    KDKPtr<KOSInterface> service;
    KDKPtr<KCECommandManager> commands;
    if (!KDKRoot->GetService(&IID_KCECommandManager, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KCECommandManager, reinterpret_cast<void**>(&commands)) || !commands.IsValid())
        return;
    KDKPtr<KOSString> name;
    if (!command->GetAttribute(u"NAME", &name) || !name.IsValid()) return;
    commands->ExecuteCommand(name->GetBuffer(), command);
}
