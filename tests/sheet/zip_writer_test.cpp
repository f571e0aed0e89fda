// The zip writer: generated entries larger than the pieces it hands between
// its threads come back byte for byte with a correct crc, and a generator
// that fails half-way stops the save with its own error.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "sheet/workbook_impl.h"
#include "sheet/zip_io.h"
#include "workbook_test_util.h"

namespace vedograf {
namespace {

// Numbered lines up to `size` bytes in blocks of an odd size, the block at
// `failAt` bytes failing when set.
class TLines : public IZipStream {
 public:
  static constexpr std::size_t kBlock = (std::size_t{1} << 20) + 4093;

  TLines(std::size_t size, std::size_t failAt = 0) : size_(size), failAt_(failAt) {}
  std::size_t Count() const override { return std::max<std::size_t>(1, (size_ + kBlock - 1) / kBlock); }
  void Make(std::size_t i, std::string& out) const override {
    const std::size_t from = i * kBlock, to = std::min(size_, from + kBlock);
    if (failAt_ != 0 && to > failAt_) throw TOleError(kErrFileSave, "the generator gave up");
    out.clear();
    for (std::size_t at = from; at < to; ++at) out += Expected(at);
  }
  static char Expected(std::size_t at) { return static_cast<char>('a' + (at * 7 + at / 4093) % 26); }

 private:
  std::size_t size_, failAt_;
};

// Python's zipfile reads every entry of the archive and checks its crc.
void ExpectPythonFindsNoFault(const std::filesystem::path& file) {
  if (::access("/usr/bin/python3", X_OK) != 0) return;
  const std::string command = "/usr/bin/python3 -c 'import sys, zipfile; "
                              "print(zipfile.ZipFile(sys.argv[1]).testzip() or \"ok\")' '" + file.string() + "'";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  EXPECT_EQ(out, "ok\n") << file;
}

TEST(ZipWriter, GeneratedEntriesOfManyPiecesComeBackWhole) {
  test::TScratch scratch;
  TZipWriter zip;
  zip.Add("small.xml", std::string("<a/>"));
  zip.Add("empty.xml", std::string());
  constexpr std::size_t kSize = (std::size_t{5} << 20) + 12345;
  zip.Add("xl/worksheets/sheet1.xml", std::make_unique<TLines>(kSize));
  zip.Write(scratch / "out.zip");
  const auto parts = ReadZip(scratch / "out.zip");  // checks every crc while reading
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts.at("small.xml"), "<a/>");
  EXPECT_EQ(parts.at("empty.xml"), "");
  const std::string& big = parts.at("xl/worksheets/sheet1.xml");
  ASSERT_EQ(big.size(), kSize);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kSize; ++i) wrong += big[i] != TLines::Expected(i);
  EXPECT_EQ(wrong, 0u);
  ExpectPythonFindsNoFault(scratch / "out.zip");
}

// A sheet made in many blocks, rows skipped at their edges, is the text the
// sheet gives in one: strings, a formula, volume values and their errors.
TEST(ZipWriter, ASheetMadeInManyBlocksIsTheTextOfOne) {
  test::TScratch scratch;
  auto book = TWorkbook::Open(test::TemplatePath());
  TWorksheet& ws = book->Worksheets(1);
  for (int r = 1; r <= 3000; ++r) {
    if (r % 7 == 0) continue;  // the row after it carries its address
    ws.Cells(r, 1).SetValue(r * 0.25);
    if (r % 5 == 0) ws.Cells(r, 3).SetValue(std::string("текст & <знаки>"));
  }
  ws.Cells(10, 2).SetFormulaR1C1("=R[-1]C[-1]*2");
  std::vector<float> volume(2000);
  for (std::size_t i = 0; i < volume.size(); ++i) volume[i] = i % 97 == 0 ? NAN : static_cast<float>(i) * 0.5f;
  ws.SetColumn(4, 500, std::move(volume));
  auto whole = MakeSheetStream(book->Impl(), ws, true, SIZE_MAX);
  auto blocks = MakeSheetStream(book->Impl(), ws, true, 40);
  ASSERT_EQ(whole->Count(), 1u);
  ASSERT_GT(blocks->Count(), 100u);
  for (auto [stream, name] : {std::pair{&whole, "one.zip"}, std::pair{&blocks, "many.zip"}}) {
    TZipWriter zip;
    zip.Add("sheet.xml", std::move(*stream));
    zip.Write(scratch / name);
  }
  const std::string one = ReadZip(scratch / "one.zip").at("sheet.xml");
  const std::string many = ReadZip(scratch / "many.zip").at("sheet.xml");
  EXPECT_NE(one.find("<f>"), std::string::npos);
  EXPECT_NE(one.find("<row r=\"15\""), std::string::npos);
  EXPECT_TRUE(one == many) << one.size() << " bytes in one block, " << many.size() << " in many";
  ExpectPythonFindsNoFault(scratch / "many.zip");
}

TEST(ZipWriter, AGeneratorFailingHalfWayStopsTheSaveWithItsError) {
  test::TScratch scratch;
  TZipWriter zip;
  zip.Add("a.xml", std::make_unique<TLines>(std::size_t{8} << 20, std::size_t{3} << 20));
  const int fd = ::open(scratch.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  try {
    zip.WriteTo(fd, "a.zip");
    ADD_FAILURE() << "saved";
  } catch (const TOleError& e) {
    EXPECT_STREQ(e.what(), "the generator gave up");
  }
  ::close(fd);
}

}  // namespace
}  // namespace vedograf
