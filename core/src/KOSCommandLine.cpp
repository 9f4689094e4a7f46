#include "KOSCommandLine.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// At a backslash inside a quoted argument: a run of backslashes before a double quote stands for
// half as many backslashes, and an odd run also for a literal quote; a run before anything else
// is that many backslashes. Appends what the run stands for to `out` and answers where reading
// goes on (at the quote when it closes the argument).
const char16_t* ReadBackslashes(const char16_t* p, std::u16string& out)
{
    const char16_t* after = p;
    while (*after == u'\\') ++after;
    const size_t run = static_cast<size_t>(after - p);
    if (*after != u'"') {
        out.append(run, u'\\');
        return after;
    }
    out.append(run / 2, u'\\');
    if (run % 2 == 0) return after;
    out += u'"';
    return after + 1;
}

struct Token {
    std::u16string text;
    bool quoted;
};

// Splits a command line at spaces outside double quotes, keeping switches; a quoted part that
// is still open at the end is dropped. Escapes inside quotes as in KOSParseCommandLine.
std::vector<Token> RawTokens(const char16_t* text)
{
    std::vector<Token> tokens;
    if (text == nullptr) return tokens;
    std::u16string token;
    bool quoted = false, wasQuoted = false;
    auto end = [&] {
        if (!token.empty()) tokens.push_back({token, wasQuoted});
        token.clear();
        wasQuoted = false;
    };
    for (const char16_t* p = text; *p != 0; ++p) {
        if (*p == u'\\' && quoted) {
            p = ReadBackslashes(p, token) - 1;
        } else if (*p == u'"') {
            if (quoted) {
                quoted = false;
                end();
            } else {
                quoted = true;
                wasQuoted = true;
            }
        } else if (*p == u' ' && !quoted) {
            end();
        } else {
            token += *p;
        }
    }
    if (!quoted) end();
    return tokens;
}

char16_t* CopyText(const std::u16string& text)
{
    auto* copy = new char16_t[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
    copy[text.size()] = 0;
    return copy;
}

char16_t** CopyList(const std::vector<std::u16string>& list)
{
    if (list.empty()) return nullptr;
    auto** copy = new char16_t*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) copy[i] = CopyText(list[i]);
    return copy;
}

} // namespace

KOS_COMMAND_LINE* KOSParseCommandLine(const char16_t* text)
{
    if (text == nullptr || text[0] == 0) return nullptr;
    std::vector<std::u16string> arguments, brackets;
    std::u16string token;
    bool quoted = false, inSwitch = false;
    auto end = [&] {
        if (!token.empty()) {
            if (token.size() >= 2 && token.front() == u'<' && token.back() == u'>')
                brackets.push_back(token.substr(1, token.size() - 2));
            else
                arguments.push_back(token);
        }
        token.clear();
    };
    for (const char16_t* p = text; *p != 0; ++p) {
        const char16_t c = *p;
        if (inSwitch) {
            // A switch runs to the next space or double quote; the quote is then read as one.
            if (c == u' ') {
                inSwitch = false;
                if (!quoted) end();
                continue;
            }
            if (c == u'\\' && quoted) {
                std::u16string skipped;
                p = ReadBackslashes(p, skipped) - 1;
                continue;
            }
            if (c != u'"') continue;
            inSwitch = false;
        }
        if (c == u'\\' && quoted) {
            p = ReadBackslashes(p, token) - 1;
        } else if (c == u'"') {
            if (quoted) {
                quoted = false;
                end();
            } else {
                quoted = true;
            }
        } else if (c == u' ' && !quoted) {
            end();
        } else if (c == u'-' && token.empty()) {
            inSwitch = true;
        } else {
            token += c;
        }
    }
    if (!quoted) end();
    if (arguments.empty() && brackets.empty()) return nullptr;
    auto* line = new KOS_COMMAND_LINE;
    line->argumentCount = static_cast<uint32_t>(arguments.size());
    line->arguments = CopyList(arguments);
    line->bracketCount = static_cast<uint32_t>(brackets.size());
    line->bracketArguments = CopyList(brackets);
    return line;
}

void KOSFreeCommandLine(KOS_COMMAND_LINE* line)
{
    if (line == nullptr) return;
    for (uint32_t i = 0; i < line->argumentCount; ++i) delete[] line->arguments[i];
    for (uint32_t i = 0; i < line->bracketCount; ++i) delete[] line->bracketArguments[i];
    delete[] line->arguments;
    delete[] line->bracketArguments;
    delete line;
}

uint32_t KOSReadStartFlags(const char16_t* text)
{
    uint32_t flags = 0;
    for (const Token& token : RawTokens(text)) {
        if (token.quoted) continue;
        if (token.text == u"-install") flags |= KOS_START_FLAG_INSTALL;
        if (token.text == u"-silent") flags |= KOS_START_FLAG_SILENT;
    }
    return flags;
}
