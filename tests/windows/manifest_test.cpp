// The agent's manifest is part of the program, as the linker of each toolchain puts it there;
// Windows then runs the program with UTF-8 as its ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(Manifest, IsAResourceOfTheProgramAndMakesUtf8ItsCodePage) {
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr);
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
