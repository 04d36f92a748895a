/*
 * Registers and unregisters small shared libraries through the in-process path and checks the
 * result and the logged reason. Component() builds the path of each library, and its last letters
 * select the behaviour: success, a failing entry point, no entry point or no file. Successes must
 * log nothing, and the three failures must leave three warnings in call order.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using H = YOSHelper_MSWindows;

std::wstring Component(char const* name)
{
    // "ok" gives VQ_COMPONENT_DIR/component_ok.so with backslashes; widening char by char suits
    // ASCII paths only.
    std::string path = std::string(VQ_COMPONENT_DIR) + "/component_" + name + ".so";
    std::wstring internal;
    for (char c : path)
        internal += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return internal;
}

TEST(Components, InProcessRegistration)
{
    testsupport::LogCapture log;
    EXPECT_TRUE(H::RegisterComponent(Component("ok"), false));
    EXPECT_TRUE(H::UnregisterComponent(Component("ok"), true)); // not at medium integrity: in process anyway
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_FALSE(H::RegisterComponent(Component("false"), false));
    EXPECT_FALSE(H::UnregisterComponent(Component("noentry"), false));
    EXPECT_FALSE(H::RegisterComponent(Component("missing"), false));
    auto const lines = log.Bare(LOG_CH_WARNING);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Register component - FAILED - (1) ERROR_INVALID_FUNCTION - " + Component("false"), lines[0]);
    EXPECT_EQ(L"Unregister component - FAILED - unregistration function not found - " + Component("noentry"), lines[1]);
    // 126 is the Windows code for a module that was not found.
    EXPECT_EQ(L"Register component - FAILED - cannot load it - " + Component("missing") +
                  L" - windows error code - 126",
              lines[2]);
}
} // namespace
