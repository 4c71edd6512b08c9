/*
 * Checks how the state file is read, written and kept on disk. parse_state_file takes a JSON
 * object that maps labels to records. Each record is either an object holding the ten keys once,
 * with extra keys ignored, or an array of ten values, and any fault in any record rejects the
 * whole file. format_state_file must match a golden file byte for byte and parse back to the same
 * table. store_state_file makes missing folders and replaces a regular file's whole content, while
 * load_state_file returns an empty table for a missing, rejected, oversize or non-regular file
 * without waiting on it.
 */
#include "plugins/window_state/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace plugins::window_state {
namespace {

// A record object with the ten fields; `fields` replaces the body between the braces.
std::string record_object(const std::string& fields) { return "{" + fields + "}"; }

// The pair "width": 1600, with the space after it is 15 characters, so kFields.substr(15) is the
// same body without width, and a case can put its own width first.
const std::string kFields = R"("width": 1600, "height": 1000, "x": -20, "y": 40, "prev_x": 1, "prev_y": 2,)"
                            R"( "maximized": false, "visible": true, "decorated": true, "fullscreen": false)";
const WindowRecord kRecord{1600, 1000, -20, 40, 1, 2, false, true, true, false};

std::string file_with(const std::string& record) { return R"({"main": )" + record + "}"; }

struct ReaderCase {
  const char* name;
  std::string text;
  bool accepted;
};

TEST(StateFileReader, AcceptsOnlyWellFormedFiles) {
  const ReaderCase cases[] = {
      {"the ten keys", file_with(record_object(kFields)), true},
      {"the keys in another order",
       file_with(R"({"fullscreen": false, "decorated": true, "visible": true, "maximized": false,)"
                 R"( "prev_y": 2, "prev_x": 1, "y": 40, "x": -20, "height": 1000, "width": 1600})"),
       true},
      {"the array form", file_with("[1600, 1000, -20, 40, 1, 2, false, true, true, false]"), true},
      {"extra keys of any shape",
       file_with(record_object(R"("zoom": 1.5, )" + kFields + R"(, "tabs": [1, {"a": [null]}], "z": {"x": "y"})")),
       true},
      {"an extra key given twice", file_with(record_object(R"("zoom": 1, "zoom": 2, )" + kFields)), true},
      {"whitespace around the object", " \r\n\t" + file_with(record_object(kFields)) + " \t\r\n", true},
      {"an escaped key", file_with(record_object(R"("w\u0069dth": 1600, )" + kFields.substr(15))), true},
      {"the empty table", "{}", true},

      {"a syntax error", file_with(record_object(kFields)).substr(1), false},
      {"an unclosed object", R"({"main": )" + record_object(kFields), false},
      {"a trailing comma", file_with(record_object(kFields + ",")), false},
      {"a missing key", file_with(record_object(kFields.substr(15))), false},
      {"a key given twice", file_with(record_object(R"("width": 1600, )" + kFields)), false},
      {"a negative width", file_with(record_object(R"("width": -1, )" + kFields.substr(15))), false},
      {"a number written as text", file_with(record_object(R"("width": "1600", )" + kFields.substr(15))), false},
      {"a fraction", file_with(record_object(R"("width": 1600.0, )" + kFields.substr(15))), false},
      {"an exponent", file_with(record_object(R"("width": 16e2, )" + kFields.substr(15))), false},
      {"a width above 32 bits", file_with(record_object(R"("width": 4294967296, )" + kFields.substr(15))), false},
      {"a number above 64 bits", file_with(record_object(R"("width": 18446744073709551616, )" + kFields.substr(15))),
       false},
      {"an x above 31 bits",
       file_with(R"({"x": 2147483648, "width": 1, "height": 1, "y": 0, "prev_x": 0,)"
                 R"( "prev_y": 0, "maximized": false, "visible": true, "decorated": true,)"
                 R"( "fullscreen": false})"),
       false},
      {"an x below 31 bits",
       file_with(R"({"x": -2147483649, "width": 1, "height": 1, "y": 0, "prev_x": 0,)"
                 R"( "prev_y": 0, "maximized": false, "visible": true, "decorated": true,)"
                 R"( "fullscreen": false})"),
       false},
      {"a boolean written as a number", file_with("[1600, 1000, -20, 40, 1, 2, 0, true, true, false]"), false},
      {"a null field", file_with("[1600, 1000, -20, 40, 1, 2, null, true, true, false]"), false},
      {"an array of nine", file_with("[1600, 1000, -20, 40, 1, 2, false, true, true]"), false},
      {"an array of eleven", file_with("[1600, 1000, -20, 40, 1, 2, false, true, true, false, false]"), false},
      {"an array with a nested value", file_with("[1600, 1000, -20, 40, 1, 2, false, true, true, []]"), false},
      {"a record that is a number", R"({"main": 5})", false},
      {"a record that is text", R"({"main": "x"})", false},
      {"a top-level array", "[" + record_object(kFields) + "]", false},
      {"a top-level null", "null", false},
      {"an empty file", "", false},
      {"text after the final brace", file_with(record_object(kFields)) + " x", false},
      {"a second object", file_with(record_object(kFields)) + "{}", false},
      {"a form feed after the final brace", "{}\f", false},
      {"a NUL after the final brace", std::string("{}\0", 3), false},
      {"a comment", "{} // saved", false},
      {"a byte-order mark", "\xEF\xBB\xBF{}", false},
      {"a fault in a later record", R"({"main": )" + record_object(kFields) + R"(, "b": {"width": 1}})", false},
  };
  // Only whether a table came back is checked here; what it holds is checked in the next test.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_state_file(c.text).has_value(), c.accepted) << c.name;
  }
}

TEST(StateFileReader, ReadsTheFieldsOfBothForms) {
  const auto object = parse_state_file(file_with(record_object(kFields)));
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, (RecordTable{{"main", kRecord}}));

  // The edge record holds each field's extreme: width 4294967295 (UINT32_MAX), height 0, x
  // INT32_MIN and y INT32_MAX.
  const auto array =
      parse_state_file(R"({"main": [1600, 1000, -20, 40, 1, 2, false, true, true, false],)"
                       R"( "edge": [4294967295, 0, -2147483648, 2147483647, 0, 0, true, false, false, true]})");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (RecordTable{
                        {"main", kRecord},
                        {"edge", WindowRecord{4294967295U, 0, INT32_MIN, INT32_MAX, 0, 0, true, false, false, true}}}));
}

// A missing golden file reads as an empty string, which the test rejects before it compares.
std::string golden(const char* name) {
  std::ifstream in(std::string(WINDOW_STATE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StateFileWriter, WritesTheFixedLayoutByteForByte) {
  // main has a negative x and prev_y, and notes has the 32-bit extremes, so the layout is checked
  // with signs and wide numbers.
  const RecordTable table{
      {"main", WindowRecord{1600, 1000, -1700, 40, 160, -20, true, true, false, false}},
      {"notes", WindowRecord{4294967295U, 0, INT32_MAX, INT32_MIN, 0, 0, false, false, true, true}},
  };
  const std::string expected = golden("two_windows.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(format_state_file(table), expected);
  EXPECT_EQ(parse_state_file(expected), table);
}

// The empty table is written with no whitespace or line end inside or around the braces.
TEST(StateFileWriter, WritesAnEmptyTableAsTwoBraces) { EXPECT_EQ(format_state_file({}), "{}"); }

TEST(StateFileWriter, DropsIgnoredKeysAndEscapesLabels) {
  // Ignored keys are not kept: after the read the zoom key is gone, so the formatted text equals
  // that of kRecord alone.
  const auto read = parse_state_file(file_with(record_object(R"("zoom": [1], )" + kFields)));
  ASSERT_TRUE(read);
  EXPECT_EQ(format_state_file(*read), format_state_file({{"main", kRecord}}));

  const RecordTable odd{{"a \"quoted\"\n\\label\x01", kRecord}};
  const std::string text = format_state_file(odd);
  EXPECT_NE(text.find(R"("a \"quoted\"\n\\label\u0001": {)"), std::string::npos) << text;
  EXPECT_EQ(parse_state_file(text), odd);
}

class StateFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "window-state-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(StateFileOnDisk, StoresWithItsFoldersAndLoadsBack) {
  // Two folder levels that do not exist yet; loading the missing file gives an empty table.
  const auto path = root_ / "a" / "b" / ".window-state.json";
  EXPECT_TRUE(load_state_file(path).empty());

  // Larger than the read buffer, so that the text arrives in several pieces.
  RecordTable table;
  // 200 records make the text larger than 8192 bytes, which is checked below; each record's
  // remaining fields keep their defaults.
  for (int i = 0; i < 200; ++i) table.emplace("window-" + std::to_string(i), WindowRecord{1, 2, i, -i, 5, 6});
  ASSERT_TRUE(store_state_file(path, table));
  EXPECT_GT(std::filesystem::file_size(path), 8192U);
  EXPECT_EQ(load_state_file(path), table);

  // A shorter table replaces the whole content.
  ASSERT_TRUE(store_state_file(path, {}));
  // Storing the empty table leaves exactly "{}", with no bytes left over from the longer text.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
}

TEST_F(StateFileOnDisk, LoadsAnUnreadableOrRejectedFileAsEmpty) {
  const auto path = root_ / ".window-state.json";
  std::ofstream(path, std::ios::binary) << R"({"main": [1, 2, 3]})";
  // An array of three values is rejected and a folder cannot be read as a file, so both load as
  // empty.
  EXPECT_TRUE(load_state_file(path).empty());
  EXPECT_TRUE(load_state_file(root_).empty());  // a folder
}

// A load that blocks is left behind in its thread; none when it did not end in time.
std::optional<RecordTable> load_within_seconds(const std::filesystem::path& path, int seconds) {
  // The promise is shared with the thread, so it stays alive if the thread sets it after this
  // function has returned nullopt.
  auto outcome = std::make_shared<std::promise<RecordTable>>();
  auto answer = outcome->get_future();
  // Detached, so a load stuck on a pipe cannot keep the test from ending.
  std::thread([outcome, path] { outcome->set_value(load_state_file(path)); }).detach();
  if (answer.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only a regular file of at most the limit is read, and only such a file is replaced; any
// other is loaded as empty at once and left as it is by a store.
TEST_F(StateFileOnDisk, ReadsAndReplacesOnlyARegularFileWithinTheLimit) {
  const RecordTable table{{"main", kRecord}};
  const std::string text = format_state_file(table);
  // Valid text padded with whitespace to exactly the limit, and one byte more.
  const auto padded = [&](std::uintmax_t size) { return text + std::string(size - text.size(), ' '); };

  // A FIFO with no writer, whose open for reading blocks, a link to /dev/zero, which never ends,
  // and a sparse 1 GiB file.
  const auto pipe = root_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto zero = root_ / "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto huge = root_ / "huge";
  std::ofstream(huge, std::ios::binary) << text;
  // resize_file extends the file with a hole, so it is 1 GiB in size but takes almost no disk.
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: takes no room
  const auto over = root_ / "over";
  // over holds valid text padded with spaces to kMaxStateFileSize + 1 bytes and at_limit to
  // exactly kMaxStateFileSize, so only the size tells them apart.
  std::ofstream(over, std::ios::binary) << padded(kMaxStateFileSize + 1);
  const auto at_limit = root_ / "at-limit";
  std::ofstream(at_limit, std::ios::binary) << padded(kMaxStateFileSize);

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool read;
  };
  const Case cases[] = {
      {"a pipe", pipe, false},
      {"a link to a device", zero, false},
      {"a file of 1 GiB", huge, false},
      {"a file one byte past the limit", over, false},
      {"a file at the limit", at_limit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    const auto loaded = load_within_seconds(c.path, 10);
    ASSERT_TRUE(loaded) << "the load does not end";
    // Each load must end within 2 seconds; the 10-second wait only tells a blocked load from a
    // slow one.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(*loaded, c.read ? table : RecordTable{});
  }

  const RecordTable other{{"other", kRecord}};
  // A store to any of the four refused paths fails and leaves the path as it was, as the checks
  // below confirm.
  for (const auto& path : {pipe, zero, huge, over}) {
    SCOPED_TRACE(path.filename().string());
    const auto stored = store_state_file(path, other);
    EXPECT_FALSE(stored);
  }
  // symlink_status looks at the path itself, so this shows the FIFO was not replaced by a regular
  // file.
  EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(std::filesystem::read_symlink(zero), "/dev/zero");
  EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t{1} << 30);
  EXPECT_EQ(read_text(over), padded(kMaxStateFileSize + 1));
  // A regular file within the limit is replaced by the new table's text.
  ASSERT_TRUE(store_state_file(at_limit, other));
  EXPECT_EQ(read_text(at_limit), format_state_file(other));
}

TEST_F(StateFileOnDisk, FailsWhenTheFolderCannotBeMade) {
  std::ofstream(root_ / "file") << "x";
  // A regular file stands where a folder must be made, and the error includes the system's "os
  // error" text.
  const auto stored = store_state_file(root_ / "file" / ".window-state.json", {});
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("os error"), std::string::npos) << stored.error();
}

}  // namespace
}  // namespace plugins::window_state
