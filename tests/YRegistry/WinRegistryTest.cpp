/*
 * Exercises the registry wrapper against real registry calls, and then some of those calls
 * directly. Fixture tests write below a key named after the running test, read back through wide
 * and narrow overloads, and rely on TearDown to remove the tree. Values the wrapper has no writer
 * for in these tests are planted through the raw functions. Tests outside the fixture have no such
 * cleanup, so those that create keys delete them themselves. Several tests pass a view argument,
 * because the 32-bit and 64-bit views differ under the machine's SOFTWARE key but not under the
 * current user's.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YRegistry/YWinRegistry.h"

#include "LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// Every test works below its own key of HKEY_CURRENT_USER and removes it afterwards.
class WinRegistryTest : public ::testing::Test
{
protected:
    // Both members hold the same path, wide and narrow, so a test can write through one overload
    // and read through the other.
    void SetUp() override
    {
        m_Base = L"Software\\VqTest\\" + Name();
        m_BaseA = "Software\\VqTest\\" + NameA();
    }
    // The machine key is cleared in both views because a test can write to either. Results are not
    // checked, since a test need not have created these keys.
    void TearDown() override
    {
        YWinRegistry cleanup;
        cleanup.DeleteKeyRec(L"Software\\VqTest", Name());
        YWinRegistry machine(HKEY_LOCAL_MACHINE);
        machine.DeleteKeyRec(L"SOFTWARE\\VqTest", Name(), YWinRegistry::E_REG_32Bit);
        machine.DeleteKeyRec(L"SOFTWARE\\VqTest", Name(), YWinRegistry::E_REG_64Bit);
    }
    static std::string NameA() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    static std::wstring Name()
    {
        std::string const n = NameA();
        // Copying byte by byte is enough because test names are plain ASCII identifiers. Other
        // text would need a real conversion.
        return std::wstring(n.begin(), n.end());
    }

    std::wstring m_Base;
    std::string m_BaseA;
};

// Plants a value of any type without going through the wrapper, creating the key when needed. The
// size is in bytes and must include the null for text types. The first failing status is returned,
// and the handle is closed even when setting the value fails.
LSTATUS SetRaw(HKEY root, std::wstring const& key, wchar_t const* name, DWORD type, void const* data, DWORD size)
{
    HKEY h = nullptr;
    LSTATUS s = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (s != ERROR_SUCCESS)
        return s;
    s = RegSetValueExW(h, name, 0, type, static_cast<BYTE const*>(data), size);
    RegCloseKey(h);
    return s;
}
} // namespace

TEST_F(WinRegistryTest, TypedValuesAnswerOnlyTheirOwnReads)
{
    YWinRegistry reg;
    ASSERT_TRUE(reg.WriteString(m_Base, L"Text", L"h\u00e9llo"));
    DWORD const number = 0x12345678;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, m_Base, L"Number", REG_DWORD, &number, 4));
    BYTE const bytes[] = {1, 2, 3, 0, 255};
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, m_Base, L"Blob", REG_BINARY, bytes, sizeof(bytes)));
    std::wstring const expand = L"%TEMP%\\x";
    // The size counts the terminating null: 8 characters and the null make 9 units, multiplied by
    // the size of wchar_t.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, m_Base, L"Expand", REG_EXPAND_SZ, expand.c_str(),
                                    static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t))));

    std::wstring text = L"untouched";
    EXPECT_TRUE(reg.ReadString(m_Base, L"text", text)); // names compare without case
    EXPECT_EQ(L"h\u00e9llo", text);
    std::string narrow;
    EXPECT_TRUE(reg.ReadString(m_BaseA, "Text", narrow));
    // The narrow side is UTF-8, so the single character U+00E9 comes back as the two bytes C3 A9.
    EXPECT_EQ("h\xc3\xa9llo", narrow);
    std::wstring wideFromNarrow;
    EXPECT_TRUE(reg.ReadString(m_BaseA, "Text", wideFromNarrow));
    EXPECT_EQ(L"h\u00e9llo", wideFromNarrow);
    EXPECT_TRUE(reg.ReadString(m_Base, L"Expand", text));
    EXPECT_EQ(expand, text); // not expanded

    // Wrong types and missing values fail and leave the outputs alone.
    text = L"untouched";
    // The value exists but is a number, and the read must refuse it instead of turning it into
    // text.
    EXPECT_FALSE(reg.ReadString(m_Base, L"Number", text));
    EXPECT_EQ(L"untouched", text);
    EXPECT_FALSE(reg.ReadString(m_Base, L"Missing", text));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), reg.GetLastError());
    EXPECT_EQ(L"untouched", text);

    DWORD dw = 7;
    EXPECT_TRUE(reg.ReadDWORDValue(m_Base, L"Number", dw));
    EXPECT_EQ(number, dw);
    dw = 7;
    EXPECT_FALSE(reg.ReadDWORDValue(m_Base, L"Text", dw));
    EXPECT_FALSE(reg.ReadDWORDValue(m_Base, L"Blob", dw));
    EXPECT_EQ(7u, dw);

    wchar_t* raw = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(reg.ReadBinary(m_Base, L"Blob", raw, size));
    // The read hands over an array that the caller must free with delete[], which this owner does
    // even if a later assertion leaves the test.
    std::unique_ptr<wchar_t[]> owner(raw);
    // The size is in bytes although the pointer is to wchar_t: 5 here, not a count of characters.
    ASSERT_EQ(sizeof(bytes), size);
    EXPECT_EQ(0, std::memcmp(raw, bytes, sizeof(bytes)));
    YMemoryBuffer buffer;
    ASSERT_TRUE(reg.ReadBinary(m_Base, L"Blob", buffer));
    EXPECT_EQ(sizeof(bytes), buffer.Size());
    // A recognisable non-null address that is never read through. It only shows that failed reads
    // leave the caller's pointer as it was.
    wchar_t* none = reinterpret_cast<wchar_t*>(&size);
    EXPECT_FALSE(reg.ReadBinary(m_Base, L"Missing", none, size));
    EXPECT_FALSE(reg.ReadBinary(m_Base, L"Text", none, size));
    EXPECT_EQ(reinterpret_cast<wchar_t*>(&size), none);
}

TEST_F(WinRegistryTest, BinaryIntoABufferThatRefusesLogsOneSilentLine)
{
    BYTE const bytes[] = {1, 2, 3};
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, m_Base, L"Blob", REG_BINARY, bytes, sizeof(bytes)));
    unsigned char const fixed[2] = {9, 9};
    // The buffer is two fixed bytes while the stored value has three. The read has to report this
    // by returning false and writing one log record, without letting an exception reach the
    // caller.
    YMemoryBuffer readOnly(fixed, sizeof(fixed), true);
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    YWinRegistry reg;
    EXPECT_FALSE(reg.ReadBinary(m_Base, L"Blob", readOnly));
    std::wstring const text = capture.Text(LOG_CH_ERROR);
    EXPECT_EQ(1u, capture.Count(L"Silent exception", LOG_CH_ERROR)) << text;
    EXPECT_EQ(0u, text.find(L"Silent exception\r\n")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L"[CatchFunct - ReadBinary]")) << text;
    // The catch site's own source file (the build may put a folder before "YClasses").
    EXPECT_THAT(capture.RecordValue(L"CatchFile", LOG_CH_ERROR),
                testing::EndsWith(L"YClasses\\YRegistry\\YWinRegistry"))
        << text;
}

TEST_F(WinRegistryTest, EmptyTextIsStoredAsOneNullCharacter)
{
    YWinRegistry reg;
    ASSERT_TRUE(reg.WriteString(m_BaseA, "Empty", L""));
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, m_Base.c_str(), 0, KEY_READ, &h));
    DWORD type = 0;
    DWORD size = 0;
    // With no data pointer the call only reports the type and the size in bytes, so the stored
    // null can be seen before any string class strips it.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(h, L"Empty", nullptr, &type, nullptr, &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(sizeof(wchar_t), size);
    RegCloseKey(h);
    std::wstring text = L"x";
    EXPECT_TRUE(reg.ReadString(m_Base, L"Empty", text));
    EXPECT_EQ(L"", text);
}

TEST_F(WinRegistryTest, EnumerationListsKeysByNameAndValuesInOrder)
{
    YWinRegistry reg;
    for (auto name : {L"beta", L"Alpha", L"gamma"})
        ASSERT_TRUE(reg.WriteString(m_Base + L"\\" + name, L"", L"x"));
    ASSERT_TRUE(reg.WriteString(m_Base, L"z", L"1"));
    DWORD const one = 1;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_CURRENT_USER, m_Base, L"a", REG_DWORD, &one, 4));

    YWinRegistry::IKeyList keys;
    EXPECT_TRUE(reg.EnumKeys(m_Base, keys));
    // The keys were created as beta, Alpha, gamma, so this order shows sorting by name and not by
    // creation.
    EXPECT_EQ((YWinRegistry::IKeyList{L"Alpha", L"beta", L"gamma"}), keys);

    YWinRegistry::IValueList values;
    EXPECT_TRUE(reg.EnumValues(m_Base, values));
    // Values keep the order they were written in: z comes before a.
    EXPECT_EQ((YWinRegistry::IValueList{{L"z", REG_SZ}, {L"a", REG_DWORD}}), values);

    // The default view and the 64-bit view are the same here, so view 3 lists everything twice.
    keys.clear();
    EXPECT_TRUE(reg.EnumKeys(m_Base, keys, YWinRegistry::E_REG_DefaultThen64Bit));
    // Three subkeys seen through two views give six entries, so duplicates are not merged.
    EXPECT_EQ(6u, keys.size());

    keys.clear();
    EXPECT_FALSE(reg.EnumKeys(m_Base + L"\\Missing", keys));
    EXPECT_TRUE(keys.empty());
}

TEST_F(WinRegistryTest, LocalMachineSoftwareHasASeparate32BitView)
{
    YWinRegistry reg(HKEY_LOCAL_MACHINE);
    std::wstring const key = L"SOFTWARE\\VqTest\\" + Name();
    ASSERT_TRUE(reg.WriteString(key, L"V", L"32", YWinRegistry::E_REG_32Bit));

    std::wstring text;
    EXPECT_TRUE(reg.ReadString(key, L"V", text, YWinRegistry::E_REG_32Bit));
    EXPECT_EQ(L"32", text);
    EXPECT_FALSE(reg.ReadString(key, L"V", text, YWinRegistry::E_REG_64Bit));
    // Without a view argument the lookup uses the 64-bit side, where nothing has been written yet.
    // The 32-bit key can still be reached from there under WOW6432Node.
    EXPECT_FALSE(reg.KeyExists(key));
    EXPECT_TRUE(reg.KeyExists(L"SOFTWARE\\WOW6432Node\\VqTest\\" + Name()));

    // This puts the key into the 64-bit view as well. The last check depends on it, as it expects
    // that copy to survive the 32-bit deletion.
    ASSERT_TRUE(reg.WriteString(key, L"V", L"64", YWinRegistry::E_REG_DefaultThen64Bit));
    EXPECT_TRUE(reg.ReadString(key, L"V", text, YWinRegistry::E_REG_DefaultThen64Bit));
    EXPECT_EQ(L"64", text);

    // Recursive deletion follows the requested view.
    ASSERT_TRUE(reg.WriteString(key + L"\\Sub\\Deeper", L"V", L"32", YWinRegistry::E_REG_32Bit));
    EXPECT_TRUE(reg.DeleteKeyRec(L"SOFTWARE\\VqTest", Name(), YWinRegistry::E_REG_32Bit));
    EXPECT_FALSE(reg.KeyExists(key, YWinRegistry::E_REG_32Bit));
    EXPECT_TRUE(reg.KeyExists(key, YWinRegistry::E_REG_64Bit));
}

TEST_F(WinRegistryTest, DeleteKeyNeedsALeafAndDeleteKeyRecTakesTheTree)
{
    YWinRegistry reg;
    ASSERT_TRUE(reg.WriteString(m_Base + L"\\Tree\\A\\A1", L"v", L"1"));
    ASSERT_TRUE(reg.WriteString(m_Base + L"\\Tree\\A\\A2", L"v", L"2"));
    ASSERT_TRUE(reg.WriteString(m_Base + L"\\Tree\\B", L"v", L"3"));

    // Tree still has the subkeys A and B, so the plain delete is refused with access denied and
    // removes nothing. B has no subkeys and can be deleted on its own.
    EXPECT_FALSE(reg.DeleteKey(m_Base, L"Tree"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), reg.GetLastError());
    EXPECT_TRUE(reg.DeleteKey(m_BaseA + "\\Tree", "B"));
    EXPECT_FALSE(reg.KeyExists(m_Base + L"\\Tree\\B"));

    EXPECT_TRUE(reg.DeleteKeyRec(m_Base, L"Tree"));
    EXPECT_FALSE(reg.KeyExists(m_Base + L"\\Tree"));
    // Only the named subkey and what is below it may go; the parent stays. Deleting the same name
    // again then fails because it is no longer there.
    EXPECT_TRUE(reg.KeyExists(m_Base));
    EXPECT_FALSE(reg.DeleteKeyRec(m_Base, L"Tree"));

    // View 3: true once the key is gone from both views; a key that was never there stays false.
    ASSERT_TRUE(reg.WriteString(m_BaseA + "\\Again\\X", "v", L"1"));
    // Both views lead to the same key here, so deleting through one already empties the other.
    // Finding nothing in the second view must not turn the result into a failure.
    EXPECT_TRUE(reg.DeleteKeyRec(m_BaseA, "Again", YWinRegistry::E_REG_DefaultThen64Bit));
    EXPECT_FALSE(reg.KeyExists(m_BaseA + "\\Again", YWinRegistry::E_REG_DefaultThen64Bit));
    EXPECT_FALSE(reg.DeleteKeyRec(m_BaseA, "Never", YWinRegistry::E_REG_DefaultThen64Bit));
}

TEST_F(WinRegistryTest, ValuesCanBeTestedAndDeleted)
{
    YWinRegistry reg;
    ASSERT_TRUE(reg.WriteString(m_Base, L"One", L"1"));
    EXPECT_TRUE(reg.ValueExists(m_Base, L"One"));
    // Value names ignore case, so "ONE" finds "One", and the narrow overload reaches the value
    // written by the wide one.
    EXPECT_TRUE(reg.ValueExists(m_BaseA, "ONE"));
    EXPECT_FALSE(reg.ValueExists(m_Base, L"Two"));
    EXPECT_TRUE(reg.KeyExists(m_BaseA));
    EXPECT_TRUE(reg.DeleteValue(m_BaseA, "One"));
    EXPECT_FALSE(reg.ValueExists(m_Base, L"One", YWinRegistry::E_REG_DefaultThen64Bit));
    EXPECT_FALSE(reg.DeleteValue(m_Base, L"One"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND), reg.GetLastError());
}

TEST_F(WinRegistryTest, WriteFailuresAreLoggedWithTheStatus)
{
    testsupport::LogCapture capture(g_Logger, LOG_CH_ERROR);
    // The number is not an open key handle, so creating the key fails with ERROR_INVALID_HANDLE,
    // which is 6. The log line must carry both the number and the name.
    YWinRegistry reg(reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x4321)));
    EXPECT_FALSE(reg.WriteString(L"Any", L"v", L"x"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_HANDLE), reg.GetLastError());
    auto const lines = capture.Bare(LOG_CH_ERROR);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find(L"YWinRegistry - FAILED - create key - (6) ERROR_INVALID_HANDLE - ")) << lines[0];
}

// Writes nothing and depends on values already present in the machine's registry. The product name
// must read the same through both views.
TEST(WinRegistrySeed, ProductNameIsThereInBothViews)
{
    YWinRegistry reg(HKEY_LOCAL_MACHINE);
    std::wstring const key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    std::wstring name64;
    std::wstring name32;
    ASSERT_TRUE(reg.ReadString(key, L"ProductName", name64, YWinRegistry::E_REG_64Bit));
    ASSERT_TRUE(reg.ReadString(key, L"ProductName", name32, YWinRegistry::E_REG_32Bit));
    EXPECT_FALSE(name64.empty());
    EXPECT_EQ(name64, name32);
    EXPECT_TRUE(reg.KeyExists(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
}

// Calls the registry functions themselves, so the behaviour that the wrapper tests build on is
// pinned separately. The steps depend on each other: one key and its handles are followed from
// creation to deletion and closing.
TEST(RegistryModel, HandlesAndBuffersBehaveAsTheSystemFunctions)
{
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VqTest\\Model", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &h, nullptr));
    char const narrow[] = "gr\xc3\xbc\xc3\x9f"; // UTF-8, with its null
    // Seven bytes are stored: two ASCII letters, two characters of two bytes each, and the null.
    // Read as wide text that is 4 characters and the null, hence the 5 units expected below.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, "T", 0, REG_SZ, reinterpret_cast<BYTE const*>(narrow), sizeof(narrow)));

    // The W side sees the text as wchar_t units; a short buffer answers the size needed.
    wchar_t small[2];
    // The size goes in as the buffer's capacity and comes out as the bytes needed. The next call
    // passes that result on, and it is exactly the size of the five-unit array.
    DWORD size = sizeof(small);
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
              RegQueryValueExW(h, L"t", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(5 * sizeof(wchar_t), size);
    wchar_t wide[5];
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(h, L"T", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size));
    EXPECT_EQ(std::wstring(L"gr\u00fc\u00df"), std::wstring(wide));

    // A handle opened for reading may not write; a closed or deleted key's handle is refused.
    HKEY reader = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VqTest\\Model", 0, KEY_READ, &reader));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_ACCESS_DENIED), RegSetValueExW(reader, L"x", 0, REG_SZ, nullptr, 0));
    // Two handles are still open at this point. The key goes away, but the handles stay allocated:
    // using one gives ERROR_KEY_DELETED, and each must still be closed once.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VqTest\\Model"));
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_KEY_DELETED),
              RegQueryValueExW(reader, L"T", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(reader));
    // After the first close the handle value no longer means anything, so the answer changes from
    // a deleted key to an invalid handle.
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_HANDLE), RegCloseKey(reader));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(h));
    // The two view flags exclude each other, so asking for both is refused as a bad parameter.
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_INVALID_PARAMETER),
              RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &h));
}

TEST(RegistryModel, ClassesRootIsTheMachineClassesKey)
{
    // The two objects have different roots but must reach the same keys: the classes root on one
    // side, SOFTWARE\Classes below the machine root on the other.
    YWinRegistry classesRoot(HKEY_CLASSES_ROOT);
    YWinRegistry machine(HKEY_LOCAL_MACHINE);
    std::wstring const classes = L"SOFTWARE\\Classes\\";
    std::wstring text;

    // A key written through either is read through the other.
    ASSERT_TRUE(classesRoot.WriteString(L".vqclass", L"", L"vqfile"));
    EXPECT_TRUE(machine.ReadString(classes + L".VQCLASS", L"", text));
    EXPECT_EQ(L"vqfile", text);
    ASSERT_TRUE(machine.WriteString(classes + L"vqfile", L"", L"Vq document"));
    EXPECT_TRUE(classesRoot.ReadString(L"vqfile", L"", text));
    EXPECT_EQ(L"Vq document", text);

    // A key answered by the MIME database keeps its values when written to, and stays deleted once deleted.
    ASSERT_TRUE(classesRoot.ReadString(L".tif", L"Content Type", text));
    EXPECT_EQ(L"image/tiff", text);
    // Adding a value must not hide the content type that was readable before, so both are read
    // back through the machine root.
    ASSERT_TRUE(classesRoot.WriteString(L".tif", L"Mark", L"x"));
    EXPECT_TRUE(machine.ReadString(classes + L".tif", L"Mark", text));
    EXPECT_TRUE(machine.ReadString(classes + L".tif", L"Content Type", text));
    EXPECT_EQ(L"image/tiff", text);
    EXPECT_TRUE(machine.DeleteKeyRec(L"SOFTWARE\\Classes", L".tif"));
    EXPECT_FALSE(classesRoot.KeyExists(L".tif"));
    // This test has no fixture, so its keys must be removed here or they would stay in the
    // machine's registry for later runs.
    EXPECT_TRUE(machine.DeleteKeyRec(L"SOFTWARE\\Classes", L".vqclass"));
    EXPECT_TRUE(machine.DeleteKeyRec(L"SOFTWARE\\Classes", L"vqfile"));
    EXPECT_FALSE(classesRoot.KeyExists(L"vqfile"));
}
