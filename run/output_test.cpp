#include "run/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/console/console.h"
#include "services/console/console_testing.h"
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

// The pieces of a line, printed together, are the bytes that PrintPart and
// PrintLine give them one at a time, on the console and in the file; more
// pieces than are gathered at once (16) go over in turns.
TEST_F(OutputTest, PiecesPrintAsTheirItems) {
  const std::string longText(78, 'b');
  std::vector<OutputPiece> pieces = {
      {.text = "aa"},
      {.picture = "#####", .value = 42},
      {.text = longText},                         // takes the fit rule
      {.picture = "######.##", .value = 1.005f},  // held as 1.00499...
  };
  for (int i = 0; i < 20; ++i) pieces.push_back({.picture = "#", .value = 7});
  std::string console;
  std::string file;
  for (bool together : {false, true}) {
    SCOPED_TRACE(together ? "together" : "one at a time");
    console_.clear();
    ResetFiles();
    ASSERT_EQ(ErrorCode::kNone,
              OpenFile(kReportFileNumber, "out.txt", FileMode::kWriting));
    if (together) {
      ASSERT_EQ(ErrorCode::kNone, PrintPieces(pieces, /*endLine=*/true));
    } else {
      OutputItem& item = GetOutputItem();
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        item.pendingText = pieces[i].text;
        item.pendingPicture = pieces[i].picture;
        if (!pieces[i].picture.empty()) item.pendingValue = pieces[i].value;
        ASSERT_EQ(ErrorCode::kNone,
                  i + 1 == pieces.size() ? PrintLine() : PrintPart());
      }
    }
    FlushConsole();
    EXPECT_TRUE(GetOutputItem().pendingText.empty());
    EXPECT_TRUE(GetOutputItem().pendingPicture.empty());
    EXPECT_EQ(7, GetOutputItem().pendingValue);
    if (!together) {
      console = console_;
      file = ReportFile();
      continue;
    }
    EXPECT_EQ(console, console_);
    EXPECT_EQ(file, ReportFile());
  }
  EXPECT_EQ(
      "aa   42\r\n" + longText + "     1.00" + std::string(20, '7') + "\r\n",
      console);
}

// A picture that is not one digit field stops the line: the pieces before
// it are printed, it and those after it are not.
TEST_F(OutputTest, PiecesStopAtAFailingPicture) {
  const OutputPiece pieces[] = {{.text = "aa"},
                                {.picture = "#####", .value = 42},
                                {.picture = "x#", .value = 1},
                                {.text = "never"}};
  EXPECT_EQ(ErrorCode::kIllegalFunctionCall,
            PrintPieces(pieces, /*endLine=*/true));
  EXPECT_EQ(1, GetOutputItem().pendingValue);  // as PrintPart leaves it
  FlushConsole();
  EXPECT_EQ("aa   42", console_);
  EXPECT_EQ("aa   42", ReportFile());
}

}  // namespace
}  // namespace talmero
