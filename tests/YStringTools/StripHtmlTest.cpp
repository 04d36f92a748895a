/*
 * Pins how StripHTMLTags turns HTML into plain text and what it logs when a hex character
 * reference cannot be read. The table covers tags, blanks and references together, because they
 * affect each other and a change to one step can shift the result of another. The second test
 * expects malformed input back unchanged, with one exception record on the error channel and
 * nothing on the others.
 */
#include "LogCapture.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(StripHtml, Table)
{
    // Blanks written as hex references shrink like typed ones, so two of them give one space,
    // while two nbsp references keep both. A decoded ampersand does not start a new reference: hex
    // 26 followed by #x41; stays as text. Code 0 becomes U+FFFD. Content is dropped only for the
    // bare lower-case style tag; in upper case or with an attribute the tag goes and its content
    // stays. A less-than sign without a closing bracket is ordinary text.
    struct
    {
        wchar_t const* html;
        wchar_t const* text;
    } const cases[] = {
        {L"a<br>b", L"a\r\nb"},
        {L"a<BR/>b", L"a\r\nb"},
        {L"a<br />b", L"a\r\nb"},
        {L"<p>x</p>", L"\r\nx\r\n"},
        {L"<ul><li>one</li><li>two</li></ul>", L"\r\n    one\r\n    two\r\n"},
        {L"<div><br></div>", L"\r\n"},
        {L"<div>x</div>", L"x\r\n"},
        {L"<p class=a>x", L"x"},
        {L"<style>p{}</style>text", L"text"},
        {L"<STYLE>p{}</STYLE>text", L"p{}text"},
        {L"<style type=x>p{}</style>text", L"p{}text"},
        {L"<style>a</style>b<style>c", L"bc"},
        {L"<sty<style>x</style>le>y", L"y"},
        {L"<head><title>T</title></head>body", L"body"},
        {L"<b>bold</b>", L"bold"},
        {L"<!-- c > d -->e", L" d -->e"},
        {L"a < b", L"a < b"},
        {L"x<y", L"x<y"},
        {L"a > b", L"a > b"},
        {L"a\nb", L"ab"},
        {L"a\r\nb", L"ab"},
        {L"a   b", L"a b"},
        {L"a\t\tb", L"a b"},
        {L"a b", L"a b"},
        {L"a\tb", L"a\tb"},
        {L"x\n   y", L"xy"},
        {L"x   \ny", L"x y"},
        {L"x</p>   y", L"x\r\n y"},
        {L"a   ", L"a "},
        {L"   a", L"a"},
        {L" a", L" a"},
        {L"&#x41;", L"A"},
        {L"&#x4a;&#x4A;", L"JJ"},
        {L"&#x20AC;", L"&#x20AC;"},
        {L"&#X41;", L"&#X41;"},
        {L"&#65;", L"&#65;"},
        {L"&#x26;#x41;", L"&#x41;"},
        {L"a&#x26;#x41;", L"a&#x41;"},
        {L"&#x0;", L"\uFFFD"},
        {L"&#x00;b", L"\uFFFDb"},
        {L"a&nbsp;&nbsp;b", L"a  b"},
        {L"a&#x20;&#x20;b", L"a b"},
        {L"&#x09;x", L"\tx"},
        {L"it&apos;s", L"it's"},
        {L"&amp;lt;", L"&amp;lt;"},
        {L"-:::NEW_LINE:::-x-:::indent:::-", L"\r\nx    "},
        {L"", L""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YStringTools::StripHTMLTags(c.html), c.text) << "html: " << testing::PrintToString(c.html);
}

TEST(StripHtml, MalformedReferenceLogsOneRecord)
{
    // Three ways to have no usable number: no digits at all, letters outside the hex range, and a
    // bare sign.
    for (wchar_t const* html : {L"ab&#x;", L"&#xzz; x", L"x&#x-;"})
    {
        testsupport::LogCapture capture;
        EXPECT_EQ(YStringTools::StripHTMLTags(html), html);
        std::vector<std::wstring> const lines = capture.Bare(LOG_CH_ERROR);
        // Exactly one record, so the failure is neither swallowed without trace nor reported
        // twice.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), L"Silent exception"), 1) << testing::PrintToString(html);
        EXPECT_TRUE(capture.Contains("Conversion - FAILED - ", LOG_CH_ERROR));
        EXPECT_TRUE(capture.Contains("StripHTMLTags", LOG_CH_ERROR));
        EXPECT_TRUE(capture.Contains("YClasses\\YStringTools\\YStringTools", LOG_CH_ERROR));
        // The inverted mask selects the channels other than the error channel.
        EXPECT_EQ(capture.Lines(~static_cast<unsigned long long>(LOG_CH_ERROR)).size(), 0u);
    }
}
