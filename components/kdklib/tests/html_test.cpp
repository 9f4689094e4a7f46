// Text written into HTML.
#include <gtest/gtest.h>

#include "kdk/KDKHTML.h"

TEST(KDKEscapeHTML, MarkupCharactersBecomeReferencesAndTheRestStays)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u""},
        {u"7b", u"7b"},
        {u"<script>alert('x')</script>", u"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {u"Tom & \"Jerry\"", u"Tom &amp; &quot;Jerry&quot;"},
        {u"&amp;", u"&amp;amp;"},
        {u"\u00E9\u20AC \U0001F600", u"\u00E9\u20AC \U0001F600"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(KDKEscapeHTML(text), escaped);
}
