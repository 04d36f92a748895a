/*
 * Pins the texts that I/O error codes and results turn into, narrow and wide, with the fallback
 * for values that have no name.
 */
#include "exceptions/EIOError.h"

#include <gtest/gtest.h>

TEST(ResultNames, IoErrorsAndResults)
{
    EXPECT_EQ(ToStr(E_IOE_NotSet), "NotSet");
    EXPECT_EQ(ToStr(E_IOE_Success), "Success");
    EXPECT_EQ(ToStr(E_IOE_EOF), "EOF");
    EXPECT_EQ(ToStr(E_IOE_DeviceKeypadLocked), "DeviceKeypadLocked");
    // The number follows the marker with its sign, so -2 ends in "- -2".
    EXPECT_EQ(ToStr(static_cast<EIOError>(43)), "<ERROR: unknown io error> - 43");
    EXPECT_EQ(ToStr(static_cast<EIOError>(-2)), "<ERROR: unknown io error> - -2");
    EXPECT_EQ(ToWStr(E_IOE_FileNotFound), L"FileNotFound");
    EXPECT_EQ(ToStr(E_RES_Error), "Error");
    EXPECT_EQ(ToStr(E_RES_True), "TRUE");
    EXPECT_EQ(ToStr(static_cast<EResult>(2)), "<ERROR: unknown result> - 2");
    EXPECT_EQ(ToWStr(E_RES_False), L"FALSE");
}
