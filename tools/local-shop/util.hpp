// Small helpers of the local shop: time texts, ids, files, hashing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shop {

// Seconds since the Unix epoch, now.
int64_t unix_now();

// "2024-05-01T10:00:00+00:00": the form the account service writes its time stamps in.
std::string service_time(int64_t unix_seconds);
// "2024-05-01T10:00:00Z".
std::string utc_time(int64_t unix_seconds);
// "Wed, 01 May 2024 10:00:00 GMT" (the HTTP Date form).
std::string http_date(int64_t unix_seconds);
// Reads an RFC 3339 date-time with offset ("T", "t" or a blank between date and time, optional
// fraction, "Z", "z" or +hh:mm); the fraction is dropped. nullopt when the text is not one.
std::optional<int64_t> parse_rfc3339(std::string_view text);

// 8-4-4-4-12 hexadecimal digits (either case).
bool is_uuid(std::string_view text);
std::string lower(std::string_view text);
// A random version-4 UUID in lower-case hyphenated form.
std::string random_uuid();
// `bytes` random bytes as lower-case hexadecimal.
std::string random_hex(size_t bytes);

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
// Writes the whole file through a temporary sibling that is then moved over the target.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content);
// SHA-512 of a file as 128 lower-case hexadecimal characters, read in 1 MiB pieces.
std::expected<std::string, std::string> sha512_file(const std::filesystem::path& path);
std::string base64(std::string_view bytes);

}  // namespace shop
