#include "archive/names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velk::archive {
namespace names_test {

using E = NameEncoding;

// Raw names as Korean and Japanese tools store them.
const std::string kKorean[] = {"\xBB\xE7\xC1\xF8\xC3\xB8/001.jpg",  // 사진첩/001.jpg in EUC-KR
                               "\xC7\xA5\xC1\xF6.png"};             // 표지.png
const std::string kJapanese[] = {"\x82\xB5\x82\xE1\x82\xB5\x82\xF1/\x95\x5C\x8E\x86.jpg",  // しゃしん/表紙.jpg
                                 "\x83\x4A\x83\x6F\x81\x5B.png"};                          // カバー.png

NameEncoding detect(const std::vector<std::string>& names, uint32_t code_page, E option = E::Detect) {
  std::vector<std::string_view> views(names.begin(), names.end());
  return detect_name_encoding(views, option, code_page);
}

TEST(NameEncoding, RawNamesAreDetectedWhateverTheSystem) {
  const std::vector<std::string> korean(std::begin(kKorean), std::end(kKorean));
  const std::vector<std::string> japanese(std::begin(kJapanese), std::end(kJapanese));
  for (const uint32_t code_page : {949u, 932u, 1252u}) {
    EXPECT_EQ(detect(korean, code_page), E::EucKr) << code_page;
    EXPECT_EQ(detect(japanese, code_page), E::ShiftJis) << code_page;
  }
  EXPECT_EQ(decode_name_bytes(kKorean[0], E::EucKr), "사진첩/001.jpg");
  EXPECT_EQ(decode_name_bytes(kKorean[1], E::EucKr), "표지.png");
  EXPECT_EQ(decode_name_bytes(kJapanese[0], E::ShiftJis), "しゃしん/表紙.jpg");
  EXPECT_EQ(decode_name_bytes(kJapanese[1], E::ShiftJis), "カバー.png");
}

TEST(NameEncoding, ScoresAndTheSystemsPreference) {
  // Each name decodes cleanly as both EUC-KR and Shift_JIS.
  const std::string tie = "\xC4\x83\xC1\xE7\xBA\x6A";             // both average 1/3
  const std::string japanese_ahead = "\x93\x61\xB8\xEA\x87\xDB";  // 1/3 against 1/2
  const std::string korean_ahead = "\xE4\xAB\xC2\xCD\x9F\xC9";    // 2/3 against 1/2
  const std::string gbk = "\xD0\xB4\xD5\xE6.jpg";                 // 写真.jpg in GBK
  const struct {
    std::string name;
    uint32_t code_page;
    NameEncoding expected;
  } cases[] = {
      {tie, 1252, E::EucKr},  // equal scores: the earlier candidate stays
      {tie, 932, E::ShiftJis},
      {japanese_ahead, 1252, E::ShiftJis},
      {japanese_ahead, 949, E::EucKr},  // within the preference's 0.25
      {korean_ahead, 1252, E::EucKr},
      {korean_ahead, 932, E::ShiftJis},
      // Hanja score nothing for EUC-KR; GBK is a candidate only on 936.
      {gbk, 936, E::Gbk},
      {gbk, 1252, E::Windows1252},
      {gbk, 437, E::Cp437},
      {gbk, 949, E::EucKr},  // 0 + the preference is more than 0
      // 캚 is a windows-949 extension syllable in row 0xB0: only the 2,350
      // syllables of KS X 1001 count for EUC-KR.
      {"\xB0\x41\xB0\x42", 949, E::Cp437},
  };
  for (const auto& c : cases) EXPECT_EQ(detect({c.name}, c.code_page), c.expected) << c.code_page;

  const std::string big5 = "\xBC\x67\xAF\x75.jpg";  // 寫真.jpg
  EXPECT_EQ(detect({big5}, 950), E::Big5);
  EXPECT_EQ(decode_name_bytes(big5, E::Big5), "寫真.jpg");
  EXPECT_EQ(decode_name_bytes(gbk, E::Gbk), "写真.jpg");
}

#ifndef _WIN32
TEST(NameEncoding, TheSystemCodePageComesFromTheLocale) {
  // Names that score the same in EUC-KR and Shift_JIS: the system decides.
  const std::vector<std::string_view> tie = {"\xC4\x83\xC1\xE7\xBA\x6A"};
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(detect_name_encoding(tie, E::Detect), E::ShiftJis);
  setenv("LC_ALL", "ko_KR.UTF-8", 1);
  EXPECT_EQ(detect_name_encoding(tie, E::Detect), E::EucKr);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(detect_name_encoding(std::vector<std::string_view>{"\xFF"}, E::Detect), E::Windows1252);
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}
#endif

TEST(NameEncoding, OneBadNameRejectsACandidate) {
  // 0xFF is no EUC-KR byte: the Korean names fall back to the system's
  // legacy single-byte page, with no replacement characters.
  std::vector<std::string> names(std::begin(kKorean), std::end(kKorean));
  names.push_back("\xFF.jpg");
  EXPECT_EQ(detect(names, 949), E::Cp437);
  EXPECT_EQ(detect(names, 1252), E::Windows1252);
  EXPECT_EQ(decode_name_bytes("caf\xE9.jpg", E::Windows1252), "café.jpg");
  EXPECT_EQ(decode_name_bytes("\x80\x81\xE1\xFF", E::Cp437), "Çüß\u00A0");
}

TEST(NameEncoding, OptionAndEmptyListsNeedNoScoring) {
  EXPECT_EQ(detect({}, 949), E::Utf8);
  EXPECT_EQ(detect({kKorean[0]}, 949, E::ShiftJis), E::ShiftJis);
  // Forced Shift_JIS: what does not decode becomes U+FFFD.
  EXPECT_EQ(decode_name_bytes("\x82\xA0\xFD.jpg", E::ShiftJis), "あ\uFFFD.jpg");
  // Valid UTF-8 stays as it is whatever the code.
  EXPECT_EQ(decode_name_bytes("표지.png", E::ShiftJis), "표지.png");
  EXPECT_EQ(decode_name_bytes("a\xC3", E::Utf8), "a\uFFFD");
  EXPECT_EQ(decode_name_bytes("a\xC3", E::Detect), "a\uFFFD");
}

TEST(NameEncoding, DecodersFollowTheWebsTables) {
  const struct {
    const char* bytes;
    NameEncoding encoding;
    const char* text;
  } cases[] = {
      // windows-1252: the holes are C1 controls, never errors.
      {"\x80\x81\x8D\x9F", E::Windows1252, "€\u0081\u008DŸ"},
      {"\x8F\xE0\xA8\xA2\xA5\xE2\xF0\xFC", E::Ibm866, "ПриветЁ№"},
      {"\xB0\xDB\xFE", E::Cp437, "░█■"},
      // windows-949 with its extension syllables; its user-defined rows and
      // a lone 0x80 are not characters.
      {"\x8C\x63\xB9\xE6", E::EucKr, "똠방"},
      {"\xA2\xE6", E::EucKr, "€"},
      {"\xC9\xA1\xFE\xA1", E::EucKr, "\uFFFD\uFFFD"},
      {"\x80", E::EucKr, "\uFFFD"},
      // An ASCII byte after a bad lead byte is read again.
      {"\xB0\x21", E::EucKr, "\uFFFD!"},
      // Shift_JIS: 0x80 is U+0080, halfwidth katakana, the user-defined area.
      {"\x80\xB6\xCA\xDE\xB0", E::ShiftJis, "\u0080ｶﾊﾞｰ"},
      {"\xF0\x40\x87\x40\xFA\x40", E::ShiftJis, "\uE000①ⅰ"},
      {"\x81\x5F\x81\x60", E::ShiftJis, "＼～"},
      // GBK is the gb18030 decoder: 0x80 is the euro sign, four-byte forms.
      {"\x80\x81\x30\x81\x30\x90\x30\x81\x30", E::Gbk, "€\u0080\U00010000"},
      {"\x84\x31\xA4\x39", E::Gbk, "\uFFFF"},
      // Big5 with HKSCS, and the four pointers of a letter with a mark.
      {"\x88\x62\x88\x64\x88\xA3\x88\xA5", E::Big5, "\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C"},
      {"\x87\x40\xA1\x45\xC6\xA1\xF9\xFE", E::Big5, "\u43F0\u2027\u2460\u2593"},
      {"\x88\x40\x8C\x43\xC8\xA3", E::Big5, "\u31C0\u9FA6\u9FB1"},
      {"\x81\x40", E::Big5, "\uFFFD@"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_name_bytes(c.bytes, c.encoding), c.text) << c.bytes;
}

TEST(NameEncoding, StrictDecodingRefusesWhatReplacementHides) {
  std::u32string out;
  EXPECT_TRUE(decode_name_strict("\xBB\xE7", E::EucKr, out));
  EXPECT_EQ(out, U"사");
  EXPECT_FALSE(decode_name_strict("\xBB", E::EucKr, out));  // cut in the middle
  EXPECT_FALSE(decode_name_strict("\xA0", E::ShiftJis, out));
  EXPECT_FALSE(decode_name_strict("\xFF", E::Gbk, out));
  EXPECT_FALSE(decode_name_strict("a\xC3", E::Utf8, out));
  EXPECT_TRUE(decode_name_strict("\x81\xFF", E::Cp437, out));
}

TEST(NameEncoding, TrimDotSlash) {
  EXPECT_EQ(trim_dot_slash("././a/b.jpg"), "a/b.jpg");
  EXPECT_EQ(trim_dot_slash("../a.jpg"), "../a.jpg");
  EXPECT_EQ(trim_dot_slash(".hidden"), ".hidden");
}

}  // namespace names_test
}  // namespace velk::archive
