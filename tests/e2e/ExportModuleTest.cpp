// The module's boundary: its exported names and the registration entry points.
#include "ExportSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <set>
#include <sstream>

using namespace exporttest;

namespace
{
// Each nm line is split on blanks into address, kind and name, as in "00001139 T DllMain". A line
// with fewer than three fields is skipped, and if nm cannot run the set stays empty, which the
// comparison with six names then reports.
std::set<std::string> DefinedDynamicSymbols(std::string const& path)
{
    std::set<std::string> names;
    std::istringstream lines(ShellOutput("nm -D --defined-only " + Quote(path)));
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name)
            names.insert(name);
    }
    return names;
}
} // namespace

TEST(ExportModule, ExportsExactlyTheSixEntryPoints)
{
    // The comparison is between whole sets, so an export that is missing fails the test just as an
    // extra one does.
    std::set<std::string> const allowed = {"DllGetClassObject",   "DllCanUnloadNow", "DllRegisterServer",
                                           "DllUnregisterServer", "HeicToJPEG",      "HeicToJPEGW"};
    std::set<std::string> const names = DefinedDynamicSymbols(VQ_MODULE_PATH);
    EXPECT_EQ(names, allowed);

    // A second look through the loader itself, with plain and C++ mangled spellings. dlsym also
    // searches the libraries the module depends on, so none of these names may come from there
    // either.
    void* module = Module().handle;
    for (char const* hidden : {"OpenAppLog", "CloseAppLog", "g_pAppLog", "g_Logger", "DllMain", "g_hInst",
                               "_Z10OpenAppLogb", "_Z11CloseAppLogv"})
        EXPECT_EQ(::dlsym(module, hidden), nullptr) << hidden;
}

TEST(ExportModule, RegistrationLogsAndAnswersOk)
{
    using Entry = HRESULT (*)();
    auto reg = reinterpret_cast<Entry>(::dlsym(Module().handle, "DllRegisterServer"));
    auto unreg = reinterpret_cast<Entry>(::dlsym(Module().handle, "DllUnregisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(reg(), S_OK);
    EXPECT_EQ(unreg(), S_OK);
    // find gives the first occurrence of each text, and the positions must rise: start of
    // registration, its success, then the success of the removal.
    std::string const log = LogText();
    std::size_t const a = log.find("] Register component...");
    std::size_t const b = log.find("] Register component - OK");
    std::size_t const c = log.find("] Unregister component - OK");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}
