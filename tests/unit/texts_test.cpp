// The shown texts are UTF-16; on a Chinese Windows (code page 936) each must read exactly as the GBK
// bytes the program passed to the ANSI calls before, and what is only looked up must be ASCII, which
// every ANSI code page reads alike.
#include "platform/texts.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <string_view>

namespace vantorel::test {
namespace {

// The UTF-16 text in code page 936, or a marker when it cannot be encoded.
std::string toCodePage936(std::u16string_view text) {
  iconv_t cd = iconv_open("CP936", "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
    return "<no CP936 converter>";
  }
  std::string in;
  for (const char16_t c : text) {
    in += static_cast<char>(c & 0xFF);
    in += static_cast<char>(c >> 8);
  }
  std::string out(text.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) {
    return "<not encodable in CP936>";
  }
  out.resize(out.size() - outLeft);
  return out;
}

struct ShownText {
  const char16_t* text;
  const char* gbk;  // the bytes the ANSI calls were given
};

class ShownTextTest : public ::testing::TestWithParam<ShownText> {};

TEST_P(ShownTextTest, EncodesInCodePage936ToTheBytesOfBefore) {
  EXPECT_EQ(toCodePage936(GetParam().text), GetParam().gbk);
}

INSTANTIATE_TEST_SUITE_P(
    All, ShownTextTest,
    ::testing::Values(
        ShownText{text::kMessageTitle, "\xD0\xC5\xCF\xA2\xA3\xBA"},                             // 信息：
        ShownText{text::kMenuRoot, "\xB2\xCB\xB5\xA5"},                                         // 菜单
        ShownText{text::kSuspendAutoHide, "\xB9\xD8\xB1\xD5\xD7\xD4\xB6\xAF\xD2\xFE\xB2\xD8"},  // 关闭自动隐藏
        ShownText{text::kResumeAutoHide, "\xBF\xAA\xC6\xF4\xD7\xD4\xB6\xAF\xD2\xFE\xB2\xD8"},   // 开启自动隐藏
        ShownText{text::kExit, "\xCD\xCB\xB3\xF6"},                                             // 退出
        ShownText{text::kSecondInstance, "\xB1\xBE\xB9\xA4\xBE\xDF\xBD\xFB\xD6\xB9\xB6\xE0\xBF\xAA"},  // 本工具禁止多开
        ShownText{text::kIdleTimeFailed,
                  "\xC8\xA1\xCF\xB5\xCD\xB3\xBF\xD5\xCF\xD0\xCA\xB1\xBC\xE4\xCA\xA7\xB0\xDC"},  // 取系统空闲时间失败
        ShownText{text::kWin10Success, "WIN10 Success!"}, ShownText{text::kSuccess, "Success!"}));

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

TEST(AnsiTextTest, WhatGoesThroughTheAnsiCallsIsAscii) {
  for (const char* name :
       {text::kOutOfMemory, text::kNoHostWindow, text::kTooltip, text::kMutexName, text::kProgmanClass,
        text::kProgmanTitle, text::kWorkerWClass, text::kDefViewClass, text::kListViewClass, text::kListViewTitle,
        text::kTaskbarClass, text::kSecondaryTaskbarClass, text::kButtonClass, text::kTaskbarCreated,
        text::kHostWindowClass}) {
    EXPECT_TRUE(isAscii(name)) << name;
  }
}

}  // namespace
}  // namespace vantorel::test
