// The text records a flipchart's rich text is cut into before it is written as RTF: the start
// of a paragraph, a run of text in one character format, the end of a paragraph.
#pragma once

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <cstdint>

class KPSTextInfo {
public:
    explicit KPSTextInfo(const QTextCharFormat& format) : charFormat(format) {}
    virtual ~KPSTextInfo() = default;
    virtual int Kind() const = 0;
    QTextCharFormat charFormat;
};

class KPSTextStyleRun : public KPSTextInfo {
public:
    KPSTextStyleRun(const QTextCharFormat& format, QString runText) : KPSTextInfo(format), text(std::move(runText)) {}
    int Kind() const override { return 1; }
    QString text;
};

class KPSTextBlockStart : public KPSTextInfo {
public:
    KPSTextBlockStart(const QTextCharFormat& format, const QTextBlockFormat& block) : KPSTextInfo(format), blockFormat(block)
    {
    }
    int Kind() const override { return 2; }
    QTextBlockFormat blockFormat;
    int32_t listStyle = 0;
    int32_t listIndent = 0;
};

class KPSTextBlockEnd : public KPSTextBlockStart {
public:
    using KPSTextBlockStart::KPSTextBlockStart;
    int Kind() const override { return 3; }
};
