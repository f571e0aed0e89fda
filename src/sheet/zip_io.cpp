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

// ISA-L's fastest levels: 1 for the generated sheets, 2 for the parts
// asked to be packed harder.
void SetLevel(isal_zstream& z, int level, std::vector<std::uint8_t>& levelBuf) {
  if (level >= 6) {
    z.level = 2;
    levelBuf.resize(ISAL_DEF_LVL2_DEFAULT);
  } else {
    z.level = 1;
    levelBuf.resize(ISAL_DEF_LVL1_DEFAULT);
  }
  z.level_buf = levelBuf.data();
  z.level_buf_size = static_cast<std::uint32_t>(levelBuf.size());
  z.gzip_flag = IGZIP_DEFLATE;
}

// a * b modulo the crc32 polynomial, both in crc32's reflected bit order.
std::uint32_t MultModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t p = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) p ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ 0xedb88320u : b >> 1;
  }
  return p;
}

// The crc32 of two runs of bytes one after the other, from the crc of each
// and the second's length, as zlib's crc32_combine (ISA-L has none): the
// first crc moves past the second run's bits, times x^(8 len) modulo the
// polynomial.
std::uint32_t CrcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t secondLen) {
  std::uint32_t power = 1u << 30;  // x
  for (int i = 0; i < 3; ++i) power = MultModP(power, power);  // x^8
  std::uint32_t shift = 1u << 31;  // 1
  for (std::uint64_t n = secondLen; n != 0; n >>= 1) {
    if ((n & 1) != 0) shift = MultModP(power, shift);
    power = MultModP(power, power);
  }
  return MultModP(shift, first) ^ second;
}

// A part in memory, or one block of a generated part, compressed as a
// piece of the entry's raw deflate stream.
struct TPiece {
  std::string packed;
  std::uint32_t crc = 0;   // of the block's bytes alone
  std::uint64_t size = 0;  // the block's bytes
};

// What a thread reuses from one piece to the next.
struct TWorkspace {
  std::string text;
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> levelBuf;
};

// A compressor of its own with no history for each piece, ended by a sync
// flush (an empty stored block), so the next piece starts on a byte boundary
// and needs nothing before it; only the last piece closes the stream.
void DeflatePiece(const std::string& text, int level, bool last, TWorkspace& ws, TPiece& piece) {
  if (text.size() > 0xffffffffu) throw std::runtime_error("блок больше 4 ГБ");
  isal_zstream z{};
  isal_deflate_init(&z);
  SetLevel(z, level, ws.levelBuf);
  z.flush = SYNC_FLUSH;
  z.end_of_stream = last ? 1 : 0;
  z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<std::uint32_t>(text.size());
  // Sheets pack ten times and more: a quarter is room enough as a rule,
  // grown when not.
  ws.packed.resize(std::max<std::size_t>(ws.packed.size(), text.size() / 4 + 65536));
  std::size_t used = 0;
  for (;;) {
    z.next_out = ws.packed.data() + used;
    z.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(ws.packed.size() - used, 0xffffffffu));
    if (isal_deflate(&z) != COMP_OK) throw std::runtime_error("deflate");
    used = static_cast<std::size_t>(z.next_out - ws.packed.data());
    // A flush is complete once it leaves output room unused.
    if (z.avail_in == 0 && (last ? z.internal_state.state == ZSTATE_END : z.avail_out > 0)) break;
    if (z.avail_out == 0) ws.packed.resize(ws.packed.size() * 2);
  }
  piece.packed.assign(reinterpret_cast<const char*>(ws.packed.data()), used);
}

// Every entry's pieces, in the archive's order, made and compressed on two
// threads a few pieces ahead of the writer, which takes them in order and
// makes itself any piece no thread has begun (all of them when no thread
// can be had).
class TPiecePool {
 public:
  struct TJob {
    const std::string* data;    // a part in memory, or
    const IZipStream* stream;   // a block of a generated one
    std::size_t block;
    bool last;  // of its entry
    int level;
  };

  explicit TPiecePool(std::vector<TJob> jobs) : jobs_(std::move(jobs)), slots_(jobs_.size()) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    try {
      while (threads_.size() < threads && !jobs_.empty()) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer threads or none: the writer makes what they would have.
    }
  }
  ~TPiecePool() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      cancel_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Piece k; pieces are taken in order 0, 1, 2... Rethrows its block's failure.
  TPiece Take(std::size_t k) {
    std::unique_lock<std::mutex> lock(mu_);
    if (next_ == k) {
      ++next_;
      lock.unlock();
      Run(k, own_);
      lock.lock();
    }
    cv_.wait(lock, [&] { return slots_[k].done; });
    taken_ = k + 1;
    cv_.notify_all();
    TSlot slot = std::move(slots_[k]);
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(slot.piece);
  }

 private:
  // Pieces made before the writer takes them: the memory held stays a few
  // compressed blocks and a block's text per thread.
  static constexpr std::size_t kAhead = 4;

  struct TSlot {
    TPiece piece;
    std::exception_ptr error;
    bool done = false;
  };

  void Work() {
    TWorkspace ws;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return cancel_ || next_ == jobs_.size() || next_ < taken_ + kAhead; });
      if (cancel_ || next_ == jobs_.size()) return;
      const std::size_t k = next_++;
      lock.unlock();
      Run(k, ws);
      lock.lock();
    }
  }

  void Run(std::size_t k, TWorkspace& ws) {
    const TJob& job = jobs_[k];
    TPiece piece;
    std::exception_ptr error;
    try {
      const std::string* text = job.data;
      if (job.stream != nullptr) {
        job.stream->Make(job.block, ws.text);
        text = &ws.text;
      }
      piece.size = text->size();
      piece.crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(text->data()), text->size());
      DeflatePiece(*text, job.level, job.last, ws, piece);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mu_);
    slots_[k].piece = std::move(piece);
    slots_[k].error = error;
    slots_[k].done = true;
    cv_.notify_all();
  }

  const std::vector<TJob> jobs_;
  std::vector<TSlot> slots_;
  TWorkspace own_;  // the writer's
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t next_ = 0;   // the first piece nobody has begun
  std::size_t taken_ = 0;  // pieces the writer has taken
  bool cancel_ = false;
  std::vector<std::thread> threads_;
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

// An entry's bytes, their crc and length, from its pieces. A failure of
// the generator that is no engine error of its own is told as the save's
// failure.
struct TWritten {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

TWritten WriteData(TFileSink& sink, const IZipStream* stream, TPiecePool& pool, std::size_t& nextPiece,
                   const TFail& fail) {
  TWritten out;
  try {
    for (std::size_t i = 0, n = stream != nullptr ? stream->Count() : 1; i < n; ++i) {
      const TPiece piece = pool.Take(nextPiece++);
      sink.Append(piece.packed);
      out.crc = CrcCombine(out.crc, piece.crc, piece.size);
      out.size += piece.size;
    }
  } catch (const std::runtime_error& ex) {
    if (dynamic_cast<const TOleError*>(&ex) != nullptr) throw;
    fail(ex.what());
  }
  return out;
}

// An entry as jobs of the pool: a part in memory whole, a generated one
// block by block.
void AddJobs(std::vector<TPiecePool::TJob>& jobs, const std::string& data, const IZipStream* stream, int level) {
  const std::size_t n = stream != nullptr ? stream->Count() : 1;
  for (std::size_t i = 0; i < n; ++i) jobs.push_back({&data, stream, i, i + 1 == n, level});
}

std::string LocalHeader(const std::string& name, unsigned flags, unsigned dosTime, unsigned dosDate) {
  std::string header;
  Put32(header, 0x04034b50);
  Put16(header, 20);
  PutEntryStart(header, flags, dosTime, dosDate);
  Put32(header, 0);  // crc and sizes, filled in once the data is out
  Put32(header, 0);
  Put32(header, 0);
  Put16(header, static_cast<unsigned>(name.size()));
  Put16(header, 0);
  header += name;
  return header;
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
  // Pieces are made ahead while the parts before them are written.
  std::vector<TPiecePool::TJob> jobs;
  for (const TEntry& e : entries_) AddJobs(jobs, e.data, e.stream.get(), e.level);
  TPiecePool pool(std::move(jobs));
  std::size_t nextPiece = 0;
  std::string central;
  for (TEntry& e : entries_) {
    if (e.name.size() > 0xffff) fail("слишком длинное имя " + e.name);
    const bool utf8 = std::any_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const unsigned flags = utf8 ? 0x0800 : 0;
    const std::uint64_t at = sink.Offset();
    if (at > kMax32) fail("архив больше 4 ГБ");
    sink.Append(LocalHeader(e.name, flags, dosTime, dosDate));
    const std::uint64_t dataAt = sink.Offset();
    const TWritten written = WriteData(sink, e.stream.get(), pool, nextPiece, fail);
    const std::uint64_t packed = sink.Offset() - dataAt;
    if (written.size > kMax32 || packed > kMax32) fail("элемент " + e.name + " больше 4 ГБ");
    std::string sizes;
    Put32(sizes, written.crc);
    Put32(sizes, static_cast<std::uint32_t>(packed));
    Put32(sizes, static_cast<std::uint32_t>(written.size));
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
