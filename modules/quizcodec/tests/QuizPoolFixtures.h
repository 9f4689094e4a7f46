// Pool archives for the quiz codec's tests: a manifest, question elements in the pool's XML, and
// archives written with the core's zip streams.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "PaintkitTestStreams.h"
#include "kpl/text.h"

using PoolEntries = std::vector<std::pair<std::u16string, std::string>>;

inline const std::string kManifest =
    "<?xml version=\"1.0\"?><manifest><resources><resource file=\"pool.dat\" baseurl=\"res00001\">"
    "<file href=\"q1.gif\"/><file href=\"missing.gif\"/><file href=\"A.PNG\"/></resource></resources></manifest>";

// A question element: `answers` are (id, text) pairs.
inline std::string QuestionElement(const std::string& kind, const std::string& id, const std::string& text,
                                   const std::vector<std::pair<std::string, std::string>>& answers, const std::string& correct)
{
    std::string xml = "<" + kind + " id=\"" + id + "\"><BODY><TEXT>" + text + "</TEXT></BODY>";
    for (const auto& [answerId, answerText] : answers)
        xml += "<ANSWER id=\"" + answerId + "\"><TEXT>" + answerText + "</TEXT></ANSWER>";
    if (!correct.empty()) xml += "<GRADABLE><CORRECTANSWER answer_id=\"" + correct + "\"/></GRADABLE>";
    return xml + "</" + kind + ">";
}

inline std::string Listed(const std::string& id, const std::string& kind, const std::string& points = "")
{
    return "<QUESTION id=\"" + id + "\" class=\"" + kind + "\"" + (points.empty() ? "" : " points=\"" + points + "\"") +
           "/>";
}

inline std::string Pool(const std::string& list, const std::string& questions)
{
    return "<?xml version=\"1.0\"?><POOL><QUESTIONLIST>" + list + "</QUESTIONLIST>" + questions + "</POOL>";
}

inline const std::vector<std::pair<std::string, std::string>> kTrueFalse = {{"t", "True"}, {"f", "False"}};

// Writes archive number `n` of `entries` into `folder`; its path.
inline std::u16string WritePoolArchive(const std::string& folder, int n, const PoolEntries& entries)
{
    const std::string path = folder + "/pool" + std::to_string(n) + ".zip";
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> bytes;
    for (const auto& [name, text] : entries) bytes.emplace_back(name, std::vector<uint8_t>(text.begin(), text.end()));
    WritePackage(path, bytes);
    return kpl::FromUtf8(path);
}
