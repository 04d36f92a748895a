// Folder names from a base folder and a template with date, time, variable and uniqueness tags.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YDateTime2.h"

namespace
{
// Generates folder names from a base folder and a template. GenDirName fills in variables and time
// tags, splits the text at backslashes and appends the pieces one by one, making a piece unique
// where it carries a uniqueness tag. Names made for session tags are remembered in m_SessionDirs
// and reused until ResetSession clears them. The tags listed here are reserved, and SetVar ignores
// attempts to define them.
wchar_t const* const g_Tags[] = {L"<date>", L"<date_time>", L"<time>", L"<session_unique_dir>", L"<unique_dir>"};

// Removes every occurrence of the mark; true when it was there.
bool TakeMark(std::wstring& piece, std::wstring const& mark)
{
    if (piece.find(mark) == std::wstring::npos)
        return false;
    piece = YStringTools::Trim(YStringTools::SearchAndReplace2T(piece, mark, std::wstring(), true, true));
    return true;
}
} // namespace

YFileToolsV2::IDirNameGen::IDirNameGen() = default;

YFileToolsV2::IDirNameGen::IDirNameGen(std::wstring const& baseDir, std::wstring const& dirTemplate)
    : m_BaseDir(baseDir), m_Template(dirTemplate)
{
}

void YFileToolsV2::IDirNameGen::ResetSession()
{
    m_SessionDirs.clear();
}

std::wstring YFileToolsV2::IDirNameGen::GetBaseDir() const
{
    return m_BaseDir;
}

void YFileToolsV2::IDirNameGen::SetBaseDir(std::wstring const& baseDir)
{
    m_BaseDir = baseDir;
}

std::wstring YFileToolsV2::IDirNameGen::GetTemplate() const
{
    return m_Template;
}

void YFileToolsV2::IDirNameGen::SetTemplate(std::wstring const& dirTemplate)
{
    m_Template = dirTemplate;
}

void YFileToolsV2::IDirNameGen::SetVar(std::wstring const& name, std::wstring const& value)
{
    for (wchar_t const* tag : g_Tags)
        if (name == tag)
            return;
    m_Vars[name] = value;
}

void YFileToolsV2::IDirNameGen::SetUniqueDirSettings(std::wstring const& prefix, std::wstring const& suffix)
{
    m_UniqueDirPrefix = prefix;
    m_UniqueDirSuffix = suffix;
}

std::wstring YFileToolsV2::IDirNameGen::GenDirName()
{
    return GenDirName(YDateTime2(YDateTime2::IE_Type_Local));
}

std::wstring YFileToolsV2::IDirNameGen::GenDirName(YDateTime2 const& now)
{
    // Without a base folder the result would start at the root.
    if (m_BaseDir.empty())
        return std::wstring();
    std::wstring result = YStringTools::AppendLastChar2(m_BaseDir, L'\\');
    if (m_Template.empty())
        return result;
    std::wstring text = m_Template;
    // Variables are replaced first, so a tag inside a value is still expanded. A backslash in a
    // value creates further folder levels, because the split comes later.
    for (auto const& var : m_Vars)
        text = YStringTools::SearchAndReplace2T(text, var.first, var.second, true, true);
    text = YStringTools::SearchAndReplace2T(text, std::wstring(L"<date>"), now.ToWStr(L"%Y-%m-%d"), true, true);
    text = YStringTools::SearchAndReplace2T(text, std::wstring(L"<date_time>"), now.ToWStr(L"%Y-%m-%d %H:%M:%S"), true,
                                            true);
    text = YStringTools::SearchAndReplace2T(text, std::wstring(L"<time>"), now.ToWStr(L"%H:%M:%S"), true, true);
    std::vector<std::wstring> pieces;
    YStringTools::Explode(text, L'\\', pieces);
    for (std::wstring piece : pieces)
    {
        piece = YStringTools::Trim(piece);
        if (piece.empty())
            continue;
        // A tag is only a mark on its piece: "run<unique_dir>" yields a unique "run", while a
        // piece holding nothing but the tag is skipped.
        bool const session = TakeMark(piece, L"<session_unique_dir>");
        if (piece.empty())
            continue;
        bool const unique = TakeMark(piece, L"<unique_dir>");
        if (piece.empty())
            continue;
        result += piece + L"\\";
        if (!session && !unique)
            continue;
        // The path is cleaned before the lookup so that the key has the same form each time.
        MakeValidUNC(result, L'_');
        // With both tags the lookup is skipped: a new name is made on every call and then stored
        // for later session pieces.
        if (session && !unique)
        {
            auto const known = m_SessionDirs.find(result);
            if (known != m_SessionDirs.end())
            {
                result = known->second;
                continue;
            }
        }
        // The key is the path before numbering, since result is overwritten next.
        std::wstring const key = result;
        result = MakeDirNameUnique(result, m_UniqueDirPrefix, m_UniqueDirSuffix, 10000, false);
        // No unique name was found, so the whole generation fails with an empty string.
        if (result.empty())
            return std::wstring();
        if (session)
            m_SessionDirs[key] = result;
    }
    MakeValidUNC(result, L'_');
    return result;
}
