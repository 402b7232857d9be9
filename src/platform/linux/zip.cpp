// The zip reader over libzip. The archive is read through a stdio stream with an 8 KiB buffer
// (libzip's file source), so memory stays flat however large the archive is.
#include "platform/zip.hpp"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unordered_set>

#include <fmt/core.h>

#include "common/errors.hpp"
#include "common/text.hpp"

namespace forge::platform {

namespace {

// Buffer size handed to setvbuf for the archive stream.
constexpr size_t kReadBuffer = 8192;
// Size of the stack buffer copy_to moves through per loop.
constexpr size_t kCopyPiece = 8192;

// German texts for libzip's error codes; the system's own text is added where libzip has one.
std::string describe(const zip_error_t* error) {
  // Only the libzip codes named below get their own text; any other code prints its number.
  const int code = zip_error_code_zip(error);
  const int sys = zip_error_code_system(error);
  std::string text;
  switch (code) {
    case ZIP_ER_NOZIP: text = "keine ZIP-Datei"; break;
    case ZIP_ER_INCONS: text = "das Inhaltsverzeichnis ist widersprüchlich"; break;
    case ZIP_ER_MULTIDISK: text = "mehrteilige Archive werden nicht unterstützt"; break;
    case ZIP_ER_CRC: text = "Prüfsumme (CRC-32) eines Eintrags stimmt nicht"; break;
    case ZIP_ER_COMPNOTSUPP: text = "Kompressionsverfahren wird nicht unterstützt"; break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: text = "verschlüsselte Einträge werden nicht unterstützt"; break;
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB: text = "komprimierte Daten sind beschädigt"; break;
    case ZIP_ER_EOF: text = "das Archiv endet vorzeitig"; break;
    case ZIP_ER_READ: text = "Lesefehler"; break;
    case ZIP_ER_SEEK: text = "Positionierfehler"; break;
    case ZIP_ER_MEMORY: text = "zu wenig Speicher"; break;
    case ZIP_ER_NOENT: text = "Eintrag nicht gefunden"; break;
    default: text = fmt::format("Fehler {} beim Lesen des Archivs", code); break;
  }
  // zip_error_code_system holds an errno value only when the system type is ZIP_ET_SYS. Other
  // types, such as zlib errors, are not passed to std::system_category.
  if (sys != 0 && zip_error_system_type(error) == ZIP_ET_SYS) {
    text += fmt::format(" ({})", std::error_code(sys, std::system_category()).message());
  }
  return text;
}

// zip_discard closes the archive without writing any changes and frees its source, and with it the
// stdio stream.
struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);  // read-only: nothing to write back
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZipEntry

struct ZipEntry::Impl {
  zip_file_t* file = nullptr;
  // Once set, failed stays set; every later read returns the same failure text.
  bool failed = false;
  std::string failure;
  ~Impl() {
    if (file) zip_fclose(file);
  }
};

ZipEntry::ZipEntry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipEntry::ZipEntry(ZipEntry&& other) noexcept = default;
ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept = default;
ZipEntry::~ZipEntry() = default;

std::expected<size_t, std::string> ZipEntry::read(std::span<char> out) {
  // A failed entry never calls zip_fread again.
  if (impl_->failed) return std::unexpected(impl_->failure);
  // An empty span returns 0 without touching libzip. For a non-empty span, 0 means the end of the
  // entry, which copy_to relies on.
  if (out.empty()) return size_t{0};
  const zip_int64_t n = zip_fread(impl_->file, out.data(), out.size());
  if (n < 0) {
    impl_->failed = true;
    impl_->failure = describe(zip_file_get_error(impl_->file));
    return std::unexpected(impl_->failure);
  }
  return static_cast<size_t>(n);
}

// stop is asked before every piece; a reason it returns ends the copy with that reason. Read
// errors go through file_error and write errors through app_error_from_io.
std::expected<void, std::string> ZipEntry::copy_to(File& out, const StopCheck& stop) {
  std::array<char, kCopyPiece> piece;
  for (;;) {
    if (stop)
      if (auto reason = stop()) return std::unexpected(std::move(*reason));
    auto n = read(piece);
    if (!n) return std::unexpected(file_error(n.error()));
    if (*n == 0) return {};
    if (auto written = out.write_all(std::span<const char>(piece.data(), *n)); !written)
      return std::unexpected(app_error_from_io(written.error()));
  }
}

// ---------------------------------------------------------------------------------------------
// ZipArchive

struct ZipArchive::Impl {
  std::unique_ptr<zip_t, ZipCloser> zip;
  std::vector<std::string> names;
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&& other) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, ZipOpenError> ZipArchive::open(const std::filesystem::path& path) {
  // errno is cleared so the value after a failed fopen belongs to it; EIO stands in when fopen
  // sets none.
  errno = 0;
  // "e": close-on-exec, so a game started later never inherits the archive.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    const int e = errno != 0 ? errno : EIO;
    // Only this failure sets the first ZipOpenError field to true; every later failure passes
    // false.
    return std::unexpected(ZipOpenError{true, app_error_from_io(std::error_code(e, std::system_category()))});
  }
  // setvbuf must come before any other operation on the stream.
  if (std::setvbuf(f, nullptr, _IOFBF, kReadBuffer) != 0) {
    std::fclose(f);
    return std::unexpected(ZipOpenError{false, "der Lesepuffer ließ sich nicht anlegen"});
  }

  zip_error_t error;
  zip_error_init(&error);
  // The source owns the stream from here on (closed when the source is freed).
  zip_source_t* source = zip_source_filep_create(f, 0, -1, &error);
  if (!source) {
    // Without a source, nothing else owns the stream yet, so it is closed here.
    std::fclose(f);
    std::string text = describe(&error);
    zip_error_fini(&error);
    return std::unexpected(ZipOpenError{false, std::move(text)});
  }
  zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!z) {
    // zip_open_from_source does not free a source it failed to open; freeing it here also closes
    // the stream.
    zip_source_free(source);
    std::string text = describe(&error);
    zip_error_fini(&error);
    return std::unexpected(ZipOpenError{false, std::move(text)});
  }
  zip_error_fini(&error);

  auto impl = std::make_unique<Impl>();
  // From here the archive owns the source, and every early return below frees it through
  // ZipCloser.
  impl->zip.reset(z);
  const zip_int64_t count = zip_get_num_entries(z, 0);
  if (count < 0) return std::unexpected(ZipOpenError{false, "das Inhaltsverzeichnis ist unlesbar"});
  impl->names.reserve(static_cast<size_t>(count));
  // seen holds views into names and is filled only after names is complete, so no reallocation can
  // invalidate them.
  std::unordered_set<std::string_view> seen;
  seen.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    // ZIP_FL_ENC_RAW returns the name bytes as stored, without any conversion. Duplicates are
    // found by comparing these bytes exactly.
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!name) return std::unexpected(ZipOpenError{false, describe(zip_get_error(z))});
    impl->names.emplace_back(name);
  }
  // A second entry of the same name could silently replace a checked one: refuse the archive.
  for (const std::string& name : impl->names) {
    if (!seen.insert(name).second)
      return std::unexpected(ZipOpenError{false, fmt::format("der Name „{}“ kommt mehrfach vor", text::utf8_lossy(name))});
  }
  return ZipArchive(std::move(impl));
}

uint64_t ZipArchive::entry_count() const { return impl_->names.size(); }

// at throws std::out_of_range for an index past entry_count.
const std::string& ZipArchive::raw_name(uint64_t index) const { return impl_->names.at(index); }

std::expected<ZipEntry, std::string> ZipArchive::open_entry(uint64_t index) {
  // The bounds check gives the same "not found" text as a name lookup instead of passing a bad
  // index to libzip.
  if (index >= impl_->names.size()) return std::unexpected(std::string("Eintrag nicht gefunden"));
  zip_file_t* file = zip_fopen_index(impl_->zip.get(), index, 0);
  if (!file) return std::unexpected(describe(zip_get_error(impl_->zip.get())));
  auto entry = std::make_unique<ZipEntry::Impl>();
  entry->file = file;
  return ZipEntry(std::move(entry));
}

std::expected<ZipEntry, std::string> ZipArchive::open_entry(std::string_view raw_name) {
  // Linear search. Names are unique after open, so the first match is the only one.
  for (uint64_t i = 0; i < impl_->names.size(); ++i) {
    if (impl_->names[i] == raw_name) return open_entry(i);
  }
  return std::unexpected(std::string("Eintrag nicht gefunden"));
}

}  // namespace forge::platform
