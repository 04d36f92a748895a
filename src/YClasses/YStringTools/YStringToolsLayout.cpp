/*
 * Breaks text into lines of limited width, pads it to a width, frames it, and picks delimited
 * parts out of it. Wrapping runs through a short-lived object that walks the existing lines, cuts
 * the long ones and collects the pieces with separators between them. Padding and framing are
 * templates shared by the narrow and wide overloads. Widths count string elements, which are bytes
 * in narrow text, and text that is already wide enough is never shortened.
 */
#include "YStringTools/YStringTools.h"

#include <algorithm>

namespace
{
template <class C> bool IsLineEnd(C c)
{
    return c == C('\r') || c == C('\n');
}

bool IsContinuation(char c)
{
    // UTF-8 continuation bytes have the bit form 10xxxxxx, so the top two bits decide; the lead
    // byte of a sequence and plain ASCII fail the test.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Moves a cut inside a UTF-8 sequence back to the sequence's first byte; a piece that would stay empty takes the
// whole character instead.
std::size_t CharacterCut(std::string const& text, std::size_t begin, std::size_t cut, std::size_t end)
{
    // The cut must be a readable index behind begin. With the bytes 61 E2 82 AC 62, begin 0 and
    // cut 2, the walk back stops at 1 and "a" stands alone. With begin 1 it would stop at begin
    // itself, so the cut moves forward to 4 and the piece takes all three bytes.
    if (!IsContinuation(text[cut]))
        return cut;
    std::size_t back = cut;
    while (back > begin && IsContinuation(text[back]))
        --back;
    if (back > begin)
        return back;
    cut = begin + 1;
    while (cut < end && IsContinuation(text[cut]))
        ++cut;
    return cut;
}

std::size_t CharacterCut(std::wstring const&, std::size_t, std::size_t cut, std::size_t)
{
    // Wide text is cut exactly where asked. The matching signature lets the wrapper call either
    // overload without knowing its character type.
    return cut;
}

template <class S> class Wrapper
{
public:
    // Width limits the first piece of a line; later pieces give up the indent's length. Width 10
    // with an indent of 3 leaves 7, and an indent as long as the width or longer leaves 1, which
    // also avoids an unsigned underflow.
    Wrapper(S const& text, unsigned long long width, S const& separator, S const& indent)
        : m_Text(text), m_Separator(separator), m_Indent(indent),
          // Every piece takes at least one character.
          m_FirstRoom(static_cast<std::size_t>(std::max<unsigned long long>(width, 1))),
          m_NextRoom(width > indent.size() ? static_cast<std::size_t>(width - indent.size()) : 1)
    {
    }

    S Run()
    {
        std::size_t const n = m_Text.size();
        std::size_t lineStart = 0;
        std::size_t i = 0;
        while (i < n)
        {
            if (!IsLineEnd(m_Text[i]))
            {
                ++i;
                continue;
            }
            EmitLine(lineStart, i);
            i += i + 1 < n && IsLineEnd(m_Text[i + 1]) ? 2 : 1;
            lineStart = i;
        }
        // The rest after the last break is emitted even when empty, so empty text yields one empty
        // piece and a trailing break yields a trailing separator. With width 4, separator "/" and
        // a one-space indent, "abcdef", a break and "x" become "abcd/ ef/x".
        EmitLine(lineStart, n);
        return m_Out;
    }

private:
    void EmitLine(std::size_t pos, std::size_t end)
    {
        std::size_t room = m_FirstRoom;
        bool continuation = false;
        // Room is at least 1 and a cut always lies behind pos, so each round makes progress. The
        // condition also keeps pos + room below end, as the cut function needs.
        while (end - pos > room)
        {
            std::size_t const cut = CharacterCut(m_Text, pos, pos + room, end);
            // Taking a whole character can carry the cut to the end of the line; the remainder is
            // then written as the last piece below.
            if (cut >= end)
                break;
            EmitPiece(pos, cut, continuation);
            pos = cut;
            continuation = true;
            room = m_NextRoom;
        }
        EmitPiece(pos, end, continuation);
    }

    void EmitPiece(std::size_t begin, std::size_t end, bool continuation)
    {
        // A flag is used instead of testing the output for emptiness, because the first piece may
        // itself be empty and must still be followed by a separator.
        if (m_Started)
        {
            m_Out += m_Separator;
            if (continuation)
                m_Out += m_Indent;
        }
        m_Started = true;
        m_Out.append(m_Text, begin, end - begin);
    }

    // These are references to the caller's strings, which must outlive the wrapper.
    S const& m_Text;
    S const& m_Separator;
    S const& m_Indent;
    std::size_t const m_FirstRoom;
    std::size_t const m_NextRoom;
    bool m_Started = false;
    S m_Out;
};

template <class S> S FillRight(S const& text, unsigned long long width, typename S::value_type fill)
{
    // This test comes first because the subtraction below is unsigned and would wrap for longer
    // text.
    if (text.size() >= width)
        return text;
    return text + S(static_cast<std::size_t>(width - text.size()), fill);
}

template <class S> S FillLeft(S const& text, unsigned long long width, typename S::value_type fill)
{
    if (text.size() >= width)
        return text;
    return S(static_cast<std::size_t>(width - text.size()), fill) + text;
}

template <class S>
S DelimitFill(S const& text, unsigned long long width, typename S::value_type fill, typename S::value_type left,
              typename S::value_type right)
{
    S framed;
    // A zero character means no delimiter on that side; delimiters that are present count towards
    // the width.
    if (left != 0)
        framed += left;
    framed += text;
    if (right != 0)
        framed += right;
    if (framed.size() >= width)
        return framed;
    // An odd remainder puts the extra fill on the right: "ab" framed by brackets at width 7 leaves
    // 3, giving "-[ab]--".
    std::size_t const d = static_cast<std::size_t>(width - framed.size());
    return S(d / 2, fill) + framed + S(d - d / 2, fill);
}
} // namespace

std::string YStringTools::WrapLines(std::string const& text, unsigned long long width, std::string const& separator,
                                    std::string const& indent)
{
    return Wrapper<std::string>(text, width, separator, indent).Run();
}

std::wstring YStringTools::WrapLines(std::wstring const& text, unsigned long long width, std::wstring const& separator,
                                     std::wstring const& indent)
{
    return Wrapper<std::wstring>(text, width, separator, indent).Run();
}

bool YStringTools::CanWrap(wchar_t ch)
{
    static constexpr struct
    {
        wchar_t first;
        wchar_t last;
    } ranges[] = {
        {0x2150, 0x27EF}, {0x2E80, 0x2FDF}, {0x2FF0, 0x2FFF}, {0x3040, 0x31BF},
        {0x31F0, 0xA4CF}, {0xAC00, 0xD7AF}, {0xD800, 0xDFFF}, {0xF900, 0xFAFF},
    };
    // Beyond the basic plane a character was a surrogate pair, whose units all wrap.
    if (ch > 0xFFFF)
        return true;
    // Both ends of a range belong to it.
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [ch](auto const& range) { return ch >= range.first && ch <= range.last; });
}

std::string YStringTools::FillStrRight(std::string const& text, unsigned long long width, char fill)
{
    return FillRight(text, width, fill);
}

std::wstring YStringTools::FillStrRight(std::wstring const& text, unsigned long long width, wchar_t fill)
{
    return FillRight(text, width, fill);
}

std::string YStringTools::FillStrLeft(std::string const& text, unsigned long long width, char fill)
{
    return FillLeft(text, width, fill);
}

std::wstring YStringTools::FillStrLeft(std::wstring const& text, unsigned long long width, wchar_t fill)
{
    return FillLeft(text, width, fill);
}

std::string YStringTools::DelimitFillStr(std::string const& text, unsigned long long width, char fill, char left,
                                         char right)
{
    return DelimitFill(text, width, fill, left, right);
}

std::wstring YStringTools::DelimitFillStr(std::wstring const& text, unsigned long long width, wchar_t fill,
                                          wchar_t left, wchar_t right)
{
    return DelimitFill(text, width, fill, left, right);
}

std::string YStringTools::DelimitStr(std::string const& text, unsigned long long count, char fill)
{
    std::string const run(static_cast<std::size_t>(count), fill);
    std::string out = run + ' ' + text + ' ' + run;
    // The extra fill after text of odd length makes the total length even: "abc" with count 2
    // gives "-- abc ---", ten characters.
    if (text.size() % 2 != 0)
        out += fill;
    return out;
}

bool YStringTools::GetNextDelimitedString(std::wstring& out, std::wstring const& text, unsigned long long& pos,
                                          wchar_t open, wchar_t close)
{
    if (pos >= text.size())
        return false;
    std::size_t const first = text.find(open, static_cast<std::size_t>(pos));
    // When open is not found the second search is skipped, since first + 1 would wrap to 0 and
    // search from the start. Searching behind the opening character lets open and close be the
    // same character.
    std::size_t const last = first == std::wstring::npos ? first : text.find(close, first + 1);
    if (last == std::wstring::npos)
    {
        // Moving pos to the end makes later calls stop at once; out keeps its former value.
        pos = text.size();
        return false;
    }
    out = text.substr(first + 1, last - first - 1);
    // Resuming behind the closing character lets repeated calls walk the text: "a[b][c]" gives "b"
    // with pos 4, then "c" with pos 7, then false.
    pos = last + 1;
    return true;
}
