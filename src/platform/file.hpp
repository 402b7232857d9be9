// Plain files for streaming work (downloads, unpacking, hashing), and a folder that files can be
// written into without ever leaving it. Failures are the system's error codes; callers word them
// with app_error_from_io. The implementation lives in linux/.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace forge::platform {

class File {
 public:
  enum class Mode {
    Read,           // existing file, read only
    WriteTruncate,  // created when missing, emptied otherwise
    WriteAppend,    // created when missing, written at its end
  };

  // Opens `path`; a file that is created gets `permissions` (less the process's umask). Never
  // passed on to a child process.
  static std::expected<File, std::error_code> open(const std::filesystem::path& path, Mode mode,
                                                   unsigned permissions = 0644);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes without reporting

  bool is_open() const { return fd_ >= 0; }
  // Up to out.size() bytes; 0 at the end of the file.
  std::expected<size_t, std::error_code> read(std::span<char> out);
  // Reads until `out` is full or the file ends; the number of bytes read.
  std::expected<size_t, std::error_code> read_full(std::span<char> out);
  // Hands every byte to the system (retrying short writes).
  std::expected<void, std::error_code> write_all(std::span<const char> data);
  // Sets the permission bits exactly (not subject to the umask).
  std::expected<void, std::error_code> set_permissions(unsigned permissions);
  // Closes and reports a failure of the close itself.
  std::expected<void, std::error_code> close();

 private:
  friend class ConfinedDir;
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A folder held open by handle. Every path given to it is a list of plain components below it;
// no component is ever followed when it is a symbolic link, so nothing is created or written
// outside the folder, whatever else changes on the disk meanwhile.
class ConfinedDir {
 public:
  // Opens an existing folder; fails when `root` itself is a symbolic link.
  static std::expected<ConfinedDir, std::error_code> open(const std::filesystem::path& root);

  ConfinedDir(ConfinedDir&& other) noexcept;
  ConfinedDir& operator=(ConfinedDir&& other) noexcept;
  ConfinedDir(const ConfinedDir&) = delete;
  ConfinedDir& operator=(const ConfinedDir&) = delete;
  ~ConfinedDir();

  // Creates the folder with every missing parent (0755 less the umask).
  std::expected<void, std::error_code> create_dirs(std::span<const std::string> components);
  // Creates the file's missing parent folders, then creates the file or empties an existing one
  // (0644 less the umask), for writing.
  std::expected<File, std::error_code> create_file(std::span<const std::string> components);

 private:
  explicit ConfinedDir(int fd) : fd_(fd) {}
  // A new handle to the folder `components` (created when missing and `create` is set).
  std::expected<int, std::error_code> walk(std::span<const std::string> components, bool create);
  int fd_ = -1;
};

}  // namespace forge::platform
