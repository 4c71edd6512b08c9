#include "plugins/window_state/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "support/os_error.hpp"
#include "support/write_all.hpp"

namespace plugins::window_state {
namespace {

using json = nlohmann::json;
using Member = std::variant<std::uint32_t WindowRecord::*, std::int32_t WindowRecord::*, bool WindowRecord::*>;

// The ten fields, in the order of the file's keys and of the array form.
constexpr std::array<std::pair<std::string_view, Member>, 10> kFields{{
    {"width", &WindowRecord::width},
    {"height", &WindowRecord::height},
    {"x", &WindowRecord::x},
    {"y", &WindowRecord::y},
    {"prev_x", &WindowRecord::prev_x},
    {"prev_y", &WindowRecord::prev_y},
    {"maximized", &WindowRecord::maximized},
    {"visible", &WindowRecord::visible},
    {"decorated", &WindowRecord::decorated},
    {"fullscreen", &WindowRecord::fullscreen},
}};
constexpr std::uint16_t kAllFieldsSeen = (1U << kFields.size()) - 1;

// Stores a boolean or an integer in the field, when it is of the field's type and range.
template <class T>
bool store_field(WindowRecord& record, std::size_t field, T value) {
  return std::visit(
      [&](auto member) {
        using Target = std::remove_reference_t<decltype(record.*member)>;
        if constexpr (std::is_same_v<Target, bool> != std::is_same_v<T, bool>) {
          return false;
        } else if constexpr (std::is_same_v<T, bool>) {
          record.*member = value;
          return true;
        } else {
          if (!std::in_range<Target>(value)) return false;
          record.*member = static_cast<Target>(value);
          return true;
        }
      },
      kFields[field].second);
}

// A SAX handler that builds the table while it checks every rule, and stops the parser at
// the first fault. Values of ignored keys are skipped whatever their shape.
class StrictReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return skipped(); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(number_integer_t value) { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) { return scalar(value); }
  bool number_float(number_float_t, const string_t&) { return skipped(); }
  bool string(string_t&) { return skipped(); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (skipping()) return true;
    switch (where_) {
      case Where::Start:
        where_ = Where::Table;
        return true;
      case Where::Table:
        where_ = Where::RecordObject;
        record_ = kDefaultRecord;
        seen_ = 0;
        return true;
      default:
        return false;
    }
  }

  bool key(string_t& key) {
    if (skip_depth_ > 0) return true;
    if (where_ == Where::Table) {
      label_ = std::move(key);
      return true;
    }
    // Inside a record object.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (kFields[i].first != key) continue;
      const auto bit = static_cast<std::uint16_t>(1U << i);
      if ((seen_ & bit) != 0) return false;
      seen_ |= bit;
      field_ = i;
      return true;
    }
    skip_next_ = true;
    return true;
  }

  bool end_object() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    if (where_ == Where::Table) {
      where_ = Where::Done;
      return true;
    }
    return seen_ == kAllFieldsSeen && finish_record();
  }

  bool start_array(std::size_t) {
    if (skipping()) return true;
    if (where_ != Where::Table) return false;
    where_ = Where::RecordArray;
    record_ = kDefaultRecord;
    field_ = 0;
    return true;
  }

  bool end_array() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    return field_ == kFields.size() && finish_record();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  RecordTable take_table() { return std::move(table_); }

 private:
  enum class Where { Start, Table, RecordObject, RecordArray, Done };

  // A value that opens an object or array: inside an ignored value, or as the value of an
  // ignored key, it starts (or deepens) the skip.
  bool skipping() {
    if (skip_depth_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skip_depth_;
      return true;
    }
    return false;
  }

  // A scalar that no field accepts: fine only where it is ignored.
  bool skipped() {
    if (skip_depth_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    return false;
  }

  template <class T>
  bool scalar(T value) {
    if (skip_depth_ > 0 || skip_next_) return skipped();
    switch (where_) {
      case Where::RecordObject:
        return store_field(record_, field_, value);
      case Where::RecordArray:
        return field_ < kFields.size() && store_field(record_, field_++, value);
      default:
        return false;
    }
  }

  bool finish_record() {
    table_.insert_or_assign(std::move(label_), record_);
    label_.clear();
    where_ = Where::Table;
    return true;
  }

  Where where_ = Where::Start;
  std::size_t skip_depth_ = 0;  // nesting inside the value of an ignored key
  bool skip_next_ = false;      // the next value is that of an ignored key
  std::string label_;
  WindowRecord record_;
  std::uint16_t seen_ = 0;  // record object: one bit per field already given
  std::size_t field_ = 0;   // the field the next value goes to
  RecordTable table_;
};

void append_value(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_value(std::string& out, std::uint32_t value) { out += std::to_string(value); }
void append_value(std::string& out, std::int32_t value) { out += std::to_string(value); }

support::Error os_error(std::error_code ec) { return support::error(support::os_error(ec)); }

support::Error last_os_error() { return os_error(std::error_code(errno, std::generic_category())); }

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it now; false when closing reports a failure (of a write that was delayed).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Opens the state file without waiting on it: a pipe would wait for its other end.
Descriptor open_state_file(const std::filesystem::path& path, int flags) {
  return Descriptor(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666));
}

// Only a regular file of at most the limit is read or replaced; fails with the reason.
support::Result<void> check_state_file(const Descriptor& file) {
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_os_error();
  if (!S_ISREG(info.st_mode)) return support::error("the state file is not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxStateFileSize) {
    return support::error("the state file is larger than " + std::to_string(kMaxStateFileSize) + " bytes");
  }
  return {};
}

}  // namespace

std::optional<RecordTable> parse_state_file(std::string_view text) {
  // The JSON parser takes a NUL byte for the end of the input and skips a leading UTF-8
  // byte-order mark; neither belongs in the file.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StrictReader reader;
  if (!json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false)) {
    return std::nullopt;
  }
  return reader.take_table();
}

std::string format_state_file(const RecordTable& table) {
  if (table.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& entry : table) {
    const WindowRecord& record = entry.second;
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    out += json(entry.first).dump(-1, ' ', false, json::error_handler_t::replace);
    out += ": {\n";
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      out += "    \"";
      out += kFields[i].first;
      out += "\": ";
      std::visit([&](auto member) { append_value(out, record.*member); }, kFields[i].second);
      out += i + 1 < kFields.size() ? ",\n" : "\n";
    }
    out += "  }";
  }
  out += "\n}";
  return out;
}

RecordTable load_state_file(const std::filesystem::path& path) {
  const Descriptor file = open_state_file(path, O_RDONLY);
  if (file.get() < 0 || !check_state_file(file)) return {};
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    // It may grow while it is read.
    if (text.size() + static_cast<std::size_t>(n) > kMaxStateFileSize) return {};
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return parse_state_file(text).value_or(RecordTable{});
}

support::Result<void> store_state_file(const std::filesystem::path& path, const RecordTable& table) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return os_error(ec);

  const std::string text = format_state_file(table);
  // Emptied only once it is known to be a file that may be replaced.
  Descriptor file = open_state_file(path, O_WRONLY | O_CREAT);
  if (file.get() < 0) return last_os_error();
  if (auto checked = check_state_file(file); !checked) return checked;
  if (::ftruncate(file.get(), 0) != 0) return last_os_error();
  if (const int code = support::write_all(file.get(), text).error; code != 0) {
    return os_error(std::error_code(code, std::generic_category()));
  }
  if (!file.close()) return last_os_error();
  return {};
}

}  // namespace plugins::window_state
