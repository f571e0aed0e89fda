// The zip writer: generated entries larger than the pieces it hands between
// its threads come back byte for byte with a correct crc, and a generator
// that fails half-way stops the save with its own error.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/errors.h"
#include "sheet/zip_io.h"
#include "workbook_test_util.h"

namespace vedograf {
namespace {

// Numbered lines up to `size` bytes, failing after `failAt` bytes when set.
class TLines : public IZipStream {
 public:
  TLines(std::size_t size, std::size_t failAt = 0) : size_(size), failAt_(failAt) {}
  std::size_t Read(char* out, std::size_t n) override {
    if (failAt_ != 0 && done_ >= failAt_) throw TOleError(kErrFileSave, "the generator gave up");
    std::size_t i = 0;
    for (; i < n && done_ < size_; ++i, ++done_) out[i] = Expected(done_);
    return i;
  }
  static char Expected(std::size_t at) { return static_cast<char>('a' + (at * 7 + at / 4093) % 26); }

 private:
  std::size_t size_, failAt_, done_ = 0;
};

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
