/*
 * Validates addresses, finds them in running text, and extracts or masks their parts. Detection
 * reports each address as a start and length into the searched text, so the text has to be kept to
 * read the result. RightTrimEmail works on the same kind of record and shortens only its length.
 * The detection cases are run through UnderBothLocales.
 */
#include "LocaleRuns.h"
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

using YS = YStringTools;

TEST(Email, IsValidEmail)
{
    // In the part before '@', leading and doubled dots pass but a dot right before '@' fails. The
    // domain refuses leading and doubled dots yet accepts one at the end. A quoted piece must be
    // bounded by a dot or the end of that part, may contain '@', and needs a backslash before a
    // space.
    struct
    {
        // A string object rather than a pointer, so that the last two cases keep their embedded
        // zeros, which must make the address invalid.
        std::wstring address;
        bool valid;
    } const cases[] = {
        {L"a@b.", false},
        {L"ab@c", false},
        {L"a@b.c", true},
        {L"\"a\\ b\"@d.com", true},
        {L"\"a b\"@d.com", false},
        {L"\"a\\\"b\"@d.com", true},
        {L"\"a\".\"b\"@d.com", true},
        {L"x.\"b\".y@d.com", true},
        {L"\"a\"b@d.com", false},
        {L"\"ab@d.com", false},
        {L"\"a@b\"@x.com", true},
        {L".a@d.com", true},
        {L"a..b@d.com", true},
        {L"a.@d.com", false},
        {L"a b@d.com", false},
        {L"a\"b@d.com", false},
        {L"a@dcom", false},
        {L"a@.d.com", false},
        {L"a@d..com", false},
        {L"a@d(x).com", false},
        {L"a@b@c.com", false},
        {L"a@d.com.", true},
        {L"abcdef", false},
        {L"abcde@", false},
        {L"@b.com", false},
        {L"\u00E9@d.com", false},
        {L"\"\u00E9\"@d.com", false},
        {L"a@d\u00E9.com", false},
        {L"a\tb@d.com", false},
        {std::wstring(L"a@b.com\0junk", 12), false},
        {std::wstring(L"ab\0@c.de", 8), false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YS::IsValidEmail(c.address), c.valid) << testing::PrintToString(c.address);
}

TEST(Email, DetectEmails)
{
    UnderBothLocales([] {
        std::wstring const text = L"mail\tme@x.com,\nyou@y.org) hi!\r\nus@w.de! end (no@a.b them@z.net.";
        std::vector<YS::IEmailInfo> found;
        ASSERT_EQ(YS::DetectEmails(text, found), 4u);
        std::vector<std::wstring> addresses;
        for (auto const& info : found)
            addresses.push_back(text.substr(info.m_Start, info.m_Length));
        EXPECT_EQ(addresses, (std::vector<std::wstring>{L"me@x.com", L"you@y.org", L"us@w.de", L"them@z.net"}));
        EXPECT_EQ(found[0].m_Start, text.find(L"me@"));

        struct
        {
            wchar_t const* text;
            unsigned long long start;
            unsigned long long length;
        } const single[] = {
            {L"a@b.cd", 0, 6},   {L" a@b.cd", 1, 6}, {L"a@b.com\nnext", 0, 7}, {L"x\u3000a@b.cd\u3000y", 2, 6},
            {L"a@b.com.", 0, 7},
        };
        for (auto const& c : single)
        {
            // The vector still holds earlier results, so a count of 1 with the right first entry
            // shows that old entries are replaced.
            ASSERT_EQ(YS::DetectEmails(c.text, found), 1u) << testing::PrintToString(std::wstring(c.text));
            EXPECT_EQ(found[0].m_Start, c.start);
            EXPECT_EQ(found[0].m_Length, c.length);
        }
        EXPECT_EQ(YS::DetectEmails(L"", found), 0u);
        EXPECT_EQ(YS::DetectEmails(L"no address @ here", found), 0u);
        EXPECT_TRUE(found.empty());
    });
}

TEST(Email, RightTrimEmail)
{
    std::wstring const text = L"a@b.com.),";
    YS::IEmailInfo info;
    info.m_Start = 0;
    // A length past the end is first limited to the 10 characters present, then the three trailing
    // marks are dropped, leaving 7.
    info.m_Length = 99;
    YS::RightTrimEmail(text, info);
    EXPECT_EQ(info.m_Length, 7u);
    // This range holds only punctuation and shrinks to nothing. A start beyond the text also gives
    // length 0, with the start itself kept.
    info.m_Start = 7;
    info.m_Length = 3;
    YS::RightTrimEmail(text, info);
    EXPECT_EQ(info.m_Length, 0u);
    info.m_Start = 50;
    info.m_Length = 3;
    YS::RightTrimEmail(text, info);
    EXPECT_EQ(info.m_Length, 0u);
    EXPECT_EQ(info.m_Start, 50u);
    YS::IEmailInfo fresh;
    EXPECT_EQ(fresh.m_Start, ~0ull);
    EXPECT_EQ(fresh.m_Length, 0u);
}

TEST(Email, DomainAndObfuscation)
{
    std::wstring domain = L"kept";
    // On failure the output keeps its previous value, so callers must check the result before
    // using it.
    EXPECT_FALSE(YS::ExtractEmailDomain(L"a@bcom", domain));
    EXPECT_EQ(domain, L"kept");
    EXPECT_TRUE(YS::ExtractEmailDomain(L"a.b@x.com", domain));
    EXPECT_EQ(domain, L"x.com");
    // The '@' inside the quotes does not start the domain.
    EXPECT_TRUE(YS::ExtractEmailDomain(L"\"a@b\"@x.com", domain));
    EXPECT_EQ(domain, L"x.com");

    // With the flag set, each masked piece becomes four mask characters, hiding its real length:
    // "ab" gives "****" rather than "**". Dots and the domain stay readable, and text without '@'
    // is masked whole.
    struct
    {
        wchar_t const* address;
        bool fixed;
        wchar_t const* masked;
    } const cases[] = {
        {L"a.b@x.com", false, L"*.*@x.com"},
        {L"a.b@x.com", true, L"****.****@x.com"},
        {L"ab@x.com", true, L"****@x.com"},
        {L"ab@x.com", false, L"**@x.com"},
        {L"abc", true, L"****"},
        {L"abc", false, L"***"},
        {L"ab@x.com.", true, L"****@x.com."},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YS::ObfuscateEmail(c.address, L'*', c.fixed), c.masked);
    EXPECT_EQ(YS::Obfuscate<wchar_t>(L"", L'*', L""), L"");
    // The last argument lists the characters to keep; when it is empty, the hyphen is masked as
    // well.
    EXPECT_EQ(YS::Obfuscate<wchar_t>(L"a-b", L'#', L""), L"###");
    EXPECT_EQ(YS::Obfuscate<char>("a-b", '#', "-"), "#-#");
}
