#include "run/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "services/console/console.h"
#include "services/files/files.h"
#include "tests/support/temp_directory.h"

namespace talmero {
namespace {

namespace fs = std::filesystem;

class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("talmero-output");
    ASSERT_TRUE(temp_->made());
    dir_ = temp_->path();
    ResetFiles();
    ResetOutputItem();
    ResetConsoleForTest(/*redirected=*/true, 80, 25, &console_);
    ASSERT_EQ(ErrorCode::kNone,
              OpenFile(kReportFileNumber, "out.txt", FileMode::kWriting));
  }
  void TearDown() override {
    FlushConsole();
    ResetFiles();
    temp_.reset();
  }
  std::string ReportFile() {
    EXPECT_EQ(ErrorCode::kNone, CloseFile(kReportFileNumber));
    std::ifstream in(dir_ / "out.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::optional<TempWorkingDirectory> temp_;
  std::string console_;
};

TEST_F(OutputTest, PicturesWinAndTheValueStays) {
  OutputItem& item = GetOutputItem();
  ASSERT_EQ(ErrorCode::kNone, PrintPart());  // nothing pending: nothing
  item.pendingText = "lost";
  item.pendingPicture = "#####";
  item.pendingValue = 42;
  ASSERT_EQ(ErrorCode::kNone, PrintPart());  // only the value is printed
  EXPECT_TRUE(item.pendingText.empty());
  EXPECT_TRUE(item.pendingPicture.empty());
  item.pendingPicture = "###";
  ASSERT_EQ(ErrorCode::kNone, PrintLine());  // the value is never reset
  ASSERT_EQ(ErrorCode::kNone, PrintLine());  // a bare line end on both
  item.pendingText = "text";
  ASSERT_EQ(ErrorCode::kNone, PrintLine());
  const std::string expected = "   42 42\r\n\r\ntext\r\n";
  FlushConsole();
  EXPECT_EQ(expected, console_);
  EXPECT_EQ(expected, ReportFile());
}

TEST_F(OutputTest, OnlyTextItemsTakeTheFitRule) {
  OutputItem& item = GetOutputItem();
  item.pendingText = std::string(78, 'a');
  ASSERT_EQ(ErrorCode::kNone, PrintPart());
  item.pendingPicture = "#####";  // a number does not move to a new line
  item.pendingValue = 7;
  ASSERT_EQ(ErrorCode::kNone, PrintPart());
  item.pendingText = "bb";  // a text that does not fit does
  ASSERT_EQ(ErrorCode::kNone, PrintLine());
  FlushConsole();
  EXPECT_EQ(std::string(78, 'a') + "    7\r\nbb\r\n", console_);
  // The report file has no width: the line stays whole.
  EXPECT_EQ(std::string(78, 'a') + "    7bb\r\n", ReportFile());
}

}  // namespace
}  // namespace talmero
