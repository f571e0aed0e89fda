#include "sheet/zip_io.h"

#include <zip.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/new_file.h"
#include "sheet/engine_errors.h"
#include "sheet/xml_util.h"

namespace vedograf {

namespace {

struct TZipCloser {
  void operator()(zip_t* z) const {
    if (z != nullptr) zip_discard(z);
  }
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

std::string ZipErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

}  // namespace

namespace {

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> ReadZip(const std::filesystem::path& path, const TZipLimits& limits) {
  int code = 0;
  // Opened here, not by libzip: a FIFO or a device named as the template
  // would block its open for ever, so anything but a regular file is
  // refused before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string why = fd < 0 ? std::strerror(errno) : "не обычный файл";
    if (fd >= 0) ::close(fd);
    throw TOleError(kErrFileOpen, "Не удается открыть файл " + path.string() + ": " + why);
  }
  TZipPtr z(zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z) {
    ::close(fd);  // zip_fdopen keeps the descriptor only when it succeeds
    throw TOleError(kErrFileOpen, "Не удается открыть файл " + path.string() + ": " + ZipErrorText(code));
  }
  const std::string damaged = "Поврежден файл " + path.string();
  std::map<std::string, std::string> out;
  std::set<std::string> folded;  // part names compare without regard to case
  const zip_int64_t n = zip_get_num_entries(z.get(), 0);
  if (n < 0 || static_cast<std::uint64_t>(n) > limits.MaxEntries) {
    throw TOleError(kErrFileOpen, damaged + ": слишком много элементов (" + std::to_string(n) + ")");
  }
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      throw TOleError(kErrFileOpen, damaged);
    }
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') {  // a folder entry
      if (!xml::IsPartName(std::string_view(name).substr(0, name.size() - 1))) {
        throw TOleError(kErrFileOpen, damaged + ": недопустимое имя элемента " + name);
      }
      continue;
    }
    if (!xml::IsPartName(name)) throw TOleError(kErrFileOpen, damaged + ": недопустимое имя элемента " + name);
    if (!folded.insert(AsciiLower(name)).second) {
      throw TOleError(kErrFileOpen, damaged + ": элемент " + name + " повторяется");
    }
    // The sizes the archive states are checked first and the bytes actually
    // inflated again while reading: neither is trusted alone.
    const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
    const std::uint64_t stated = sized ? st.size : limits.MaxEntrySize;
    const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
    auto tooBig = [&](std::uint64_t size) {
      return size > limits.MaxEntrySize || total + size > limits.MaxTotalSize ||
             (size > limits.RatioFrom && size / std::max<std::uint64_t>(packed, 1) > limits.MaxRatio);
    };
    if (sized && tooBig(stated)) throw TOleError(kErrFileOpen, damaged + ": слишком большой элемент " + name);
    zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr) throw TOleError(kErrFileOpen, damaged + ": " + name);
    std::string data;
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(stated, 1u << 24)));
    char buf[65536];
    for (;;) {
      const zip_int64_t got = zip_fread(f, buf, sizeof buf);
      if (got < 0) {
        zip_fclose(f);
        throw TOleError(kErrFileOpen, damaged + ": " + name);
      }
      if (got == 0) break;
      data.append(buf, static_cast<std::size_t>(got));
      if (data.size() > stated || tooBig(data.size())) {
        zip_fclose(f);
        throw TOleError(kErrFileOpen, damaged + ": слишком большой элемент " + name);
      }
    }
    zip_fclose(f);
    total += data.size();
    out[name] = std::move(data);
  }
  return out;
}

void TZipWriter::Add(std::string name, std::string data, int level) {
  entries_.push_back({std::move(name), std::move(data), nullptr, level});
}

void TZipWriter::Add(std::string name, std::unique_ptr<IZipStream> stream, int level) {
  entries_.push_back({std::move(name), {}, std::move(stream), level});
}

void TZipWriter::Write(const std::filesystem::path& path) {
  auto fail = [&](const std::string& why) {
    throw TOleError(kErrFileSave, "Не удается сохранить файл " + path.string() + ": " + why);
  };
  try {
    TNewFile file(path.parent_path());
    WriteTo(file.Fd(), path);
    file.Replace(path);
  } catch (const std::system_error& e) {
    fail(e.code().message());
  }
}

namespace {

// Little-endian fields of the zip headers.
void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// Bytes written to the file through one buffer; a short write is retried,
// a failure throws with the system's reason.
class TFileSink {
 public:
  TFileSink(int fd, std::function<void(const std::string&)> fail) : fd_(fd), fail_(std::move(fail)) {
    buf_.reserve(kSize);
  }

  std::uint64_t Offset() const { return written_ + buf_.size(); }
  void Append(const void* data, std::size_t n) {
    if (buf_.size() + n > kSize) Flush();
    if (n >= kSize) {
      WriteAll(static_cast<const char*>(data), n);
      written_ += n;
      return;
    }
    buf_.append(static_cast<const char*>(data), n);
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  // The output buffer's free tail, for the compressor to fill in place.
  std::pair<unsigned char*, std::size_t> Tail() {
    if (kSize - buf_.size() < 4096) Flush();
    const std::size_t used = buf_.size();
    buf_.resize(kSize);
    return {reinterpret_cast<unsigned char*>(buf_.data() + used), kSize - used};
  }
  void Commit(std::size_t unused) { buf_.resize(buf_.size() - unused); }
  void Flush() {
    WriteAll(buf_.data(), buf_.size());
    written_ += buf_.size();
    buf_.clear();
  }
  // Overwrites bytes already flushed (a local header's sizes and crc).
  void Patch(std::uint64_t at, const std::string& bytes) {
    Flush();
    const ssize_t w = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(base_ + at));
    if (w != static_cast<ssize_t>(bytes.size())) fail_(std::strerror(w < 0 ? errno : ENOSPC));
  }
  void SetBase(std::uint64_t base) { base_ = base; }

 private:
  static constexpr std::size_t kSize = 1u << 20;

  void WriteAll(const char* p, std::size_t left) {
    while (left > 0) {
      const ssize_t w = ::write(fd_, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail_(std::strerror(w < 0 ? errno : ENOSPC));
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }

  int fd_;
  std::function<void(const std::string&)> fail_;
  std::string buf_;
  std::uint64_t written_ = 0;
  std::uint64_t base_ = 0;
};

// A generated entry's bytes in large pieces, made on a second thread while
// the first compresses the previous piece: the sheets' text and their
// deflate take about the same time.
class TChunkPipe {
 public:
  static constexpr std::size_t kChunk = 1u << 20;

  explicit TChunkPipe(IZipStream& stream) : stream_(stream) {
    for (int i = 0; i < 3; ++i) free_.emplace_back();
    try {
      thread_ = std::thread([this] { Produce(); });
    } catch (const std::system_error&) {
      inline_ = true;  // no thread to be had: the pieces are made on demand
    }
  }
  ~TChunkPipe() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancel_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The next piece, empty at the end; the previous one goes back for reuse.
  const std::string& Next() {
    if (inline_) {
      Fill(current_);
      return current_;
    }
    std::unique_lock<std::mutex> lock(mu_);
    if (holding_) {
      free_.push_back(std::move(current_));
      holding_ = false;
      cv_.notify_all();
    }
    cv_.wait(lock, [&] { return !full_.empty() || error_ || finished_; });
    if (!full_.empty()) {
      current_ = std::move(full_.front());
      full_.pop_front();
      holding_ = true;
      cv_.notify_all();
      return current_;
    }
    if (error_) std::rethrow_exception(error_);
    current_.clear();
    return current_;
  }

 private:
  void Fill(std::string& chunk) {
    chunk.resize(kChunk);
    std::size_t have = 0;
    while (have < kChunk) {
      const std::size_t got = stream_.Read(chunk.data() + have, kChunk - have);
      if (got == 0) break;
      have += got;
    }
    chunk.resize(have);
  }

  void Produce() {
    try {
      for (;;) {
        std::string chunk;
        {
          std::unique_lock<std::mutex> lock(mu_);
          cv_.wait(lock, [&] { return cancel_ || !free_.empty(); });
          if (cancel_) return;
          chunk = std::move(free_.back());
          free_.pop_back();
        }
        Fill(chunk);
        const bool last = chunk.empty();
        std::lock_guard<std::mutex> lock(mu_);
        if (last) {
          finished_ = true;
        } else {
          full_.push_back(std::move(chunk));
        }
        cv_.notify_all();
        if (last) return;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu_);
      error_ = std::current_exception();
      cv_.notify_all();
    }
  }

  IZipStream& stream_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> full_;
  std::vector<std::string> free_;
  std::string current_;
  bool holding_ = false;
  bool finished_ = false;
  bool cancel_ = false;
  bool inline_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// Raw deflate (ISA-L, its fastest levels) and the crc of the bytes taken in.
class TDeflater {
 public:
  explicit TDeflater(int level) {
    isal_deflate_init(&z_);
    if (level >= 6) {
      z_.level = 2;
      levelBuf_.resize(ISAL_DEF_LVL2_DEFAULT);
    } else {
      z_.level = 1;
      levelBuf_.resize(ISAL_DEF_LVL1_DEFAULT);
    }
    z_.level_buf = levelBuf_.data();
    z_.level_buf_size = static_cast<std::uint32_t>(levelBuf_.size());
    z_.gzip_flag = IGZIP_DEFLATE;
  }

  void Feed(TFileSink& sink, std::string_view data, bool last) {
    crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    size_ += data.size();
    // ISA-L counts in 32 bits: large inputs go in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    do {
      const std::size_t n = std::min(data.size(), kSlice);
      z_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
      z_.avail_in = static_cast<std::uint32_t>(n);
      data.remove_prefix(n);
      z_.end_of_stream = last && data.empty() ? 1 : 0;
      do {
        auto [out, room] = sink.Tail();
        z_.next_out = out;
        z_.avail_out = static_cast<std::uint32_t>(room);  // a megabyte at most
        if (isal_deflate(&z_) != COMP_OK) throw std::runtime_error("deflate");
        sink.Commit(z_.avail_out);
      } while (z_.avail_in > 0 || (z_.end_of_stream != 0 && z_.internal_state.state != ZSTATE_END));
    } while (!data.empty());
  }

  std::uint32_t Crc() const { return crc_; }
  std::uint64_t Size() const { return size_; }

 private:
  isal_zstream z_{};
  std::vector<std::uint8_t> levelBuf_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};

std::pair<unsigned, unsigned> DosTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return {0, (1 << 5) | 1};  // 1 January 1980, the earliest a zip can hold
  const unsigned time = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  const unsigned date = static_cast<unsigned>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

}  // namespace

namespace {

using TFail = std::function<void(const std::string&)>;

// The start of the local header, or of the central record after its
// version fields: flags, deflate, the time stamp.
void PutEntryStart(std::string& out, unsigned flags, unsigned dosTime, unsigned dosDate) {
  Put16(out, flags);
  Put16(out, 8);  // deflate
  Put16(out, dosTime);
  Put16(out, dosDate);
}

// The entry's data, compressed into the sink; a failure of the generator
// that is no engine error of its own is told as the save's failure.
void DeflateInto(TFileSink& sink, TDeflater& deflater, IZipStream* stream, const std::string& data, const TFail& fail) {
  try {
    if (stream != nullptr) {
      TChunkPipe pipe(*stream);
      for (;;) {
        const std::string& chunk = pipe.Next();
        deflater.Feed(sink, chunk, chunk.empty());
        if (chunk.empty()) break;
      }
    } else {
      deflater.Feed(sink, data, true);
    }
  } catch (const std::runtime_error& ex) {
    if (dynamic_cast<const TOleError*>(&ex) != nullptr) throw;
    fail(ex.what());
  }
}

void PutCentralRecord(std::string& central, const std::string& name, unsigned flags, unsigned dosTime,
                      unsigned dosDate, const std::string& sizes, std::uint64_t at) {
  Put32(central, 0x02014b50);
  Put16(central, (3 << 8) | 20);  // made on Unix, zip 2.0
  Put16(central, 20);
  PutEntryStart(central, flags, dosTime, dosDate);
  central += sizes;
  Put16(central, static_cast<unsigned>(name.size()));
  Put16(central, 0);  // extra
  Put16(central, 0);  // comment
  Put16(central, 0);  // disk
  Put16(central, 0);  // internal attributes
  Put32(central, std::uint32_t{0100644} << 16);
  Put32(central, static_cast<std::uint32_t>(at));
  central += name;
}

void PutEndRecord(std::string& end, std::size_t entries, std::size_t centralSize, std::uint64_t centralAt) {
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<unsigned>(entries));
  Put16(end, static_cast<unsigned>(entries));
  Put32(end, static_cast<std::uint32_t>(centralSize));
  Put32(end, static_cast<std::uint32_t>(centralAt));
  Put16(end, 0);
}

}  // namespace

void TZipWriter::WriteTo(int fd, const std::filesystem::path& shownAs) {
  const TFail fail = [&](const std::string& why) {
    throw TOleError(kErrFileSave, "Не удается сохранить файл " + shownAs.string() + ": " + why);
  };
  // The archive goes straight into the file: each entry's header is written
  // with blank sizes and filled in once its data is out, so nothing but a
  // megabyte of output waits in memory.
  TFileSink sink(fd, fail);
  const off_t base = ::lseek(fd, 0, SEEK_CUR);
  if (base < 0) fail(std::strerror(errno));
  sink.SetBase(static_cast<std::uint64_t>(base));
  const auto [dosTime, dosDate] = DosTime(std::time(nullptr));
  constexpr std::uint64_t kMax32 = 0xffffffffu;
  if (entries_.size() > 0xffff) fail("слишком много элементов");
  std::string central;
  for (TEntry& e : entries_) {
    if (e.name.size() > 0xffff) fail("слишком длинное имя " + e.name);
    const bool utf8 = std::any_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const unsigned flags = utf8 ? 0x0800 : 0;
    const std::uint64_t at = sink.Offset();
    if (at > kMax32) fail("архив больше 4 ГБ");
    std::string header;
    Put32(header, 0x04034b50);
    Put16(header, 20);
    PutEntryStart(header, flags, dosTime, dosDate);
    Put32(header, 0);  // crc and sizes, filled in below
    Put32(header, 0);
    Put32(header, 0);
    Put16(header, static_cast<unsigned>(e.name.size()));
    Put16(header, 0);
    header += e.name;
    sink.Append(header);
    const std::uint64_t dataAt = sink.Offset();
    TDeflater deflater(e.level);
    DeflateInto(sink, deflater, e.stream.get(), e.data, fail);
    const std::uint64_t packed = sink.Offset() - dataAt;
    if (deflater.Size() > kMax32 || packed > kMax32) fail("элемент " + e.name + " больше 4 ГБ");
    std::string sizes;
    Put32(sizes, deflater.Crc());
    Put32(sizes, static_cast<std::uint32_t>(packed));
    Put32(sizes, static_cast<std::uint32_t>(deflater.Size()));
    sink.Patch(at + 14, sizes);
    PutCentralRecord(central, e.name, flags, dosTime, dosDate, sizes, at);
    e.data = std::string();
    e.stream.reset();
  }
  const std::uint64_t centralAt = sink.Offset();
  if (centralAt + central.size() > kMax32) fail("архив больше 4 ГБ");
  sink.Append(central);
  std::string end;
  PutEndRecord(end, entries_.size(), central.size(), centralAt);
  sink.Append(end);
  sink.Flush();
  entries_.clear();
}

}  // namespace vedograf
