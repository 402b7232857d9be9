/*
 * Builds zip archives in memory by writing each header field itself. For every entry, a local
 * header and the entry's data go into the output while a matching central directory record is
 * collected separately; an end record closes both. put16 and put32 write little-endian values,
 * deflate_raw compresses method 8 entries, and pack_bytes reuses put32 for a small pack header.
 */
#include "support/zip_writer.hpp"

#include <zlib.h>

#include <stdexcept>

#include "support/temp_dir.hpp"

namespace forge::test {

namespace {

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Little-endian: put32(out, 0x04034b50) appends the bytes 0x50 0x4b 0x03 0x04.
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string deflate_raw(const std::string& data) {
  z_stream z{};
  // Window bits of -15 give a raw deflate stream with no zlib header or checksum, which is the
  // form zip method 8 stores.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The buffer is sized from deflateBound so that one Z_FINISH call can finish the stream; any
  // other result throws.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipFixtureEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    // The CRC is always taken over the uncompressed content, and a given crc replaces it
    // unchecked.
    const uint32_t crc = e.crc ? *e.crc
                               : static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(e.content.data()),
                                                             static_cast<uInt>(e.content.size())));
    const std::string data = e.method == 8 ? deflate_raw(e.content) : e.content;
    uint16_t flags = 0;
    if (e.encrypted) flags |= 1;
    if (e.utf8) flags |= 1u << 11;
    // The offset is taken before the local header is written, so the central record points at that
    // header's first byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, e.method);
    put16(out, 0);       // time
    put16(out, 0x21);    // date: 1980-01-01
    put32(out, crc);
    put32(out, static_cast<uint32_t>(data.size()));
    put32(out, static_cast<uint32_t>(e.content.size()));
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += data;

    put32(central, 0x02014b50);
    put16(central, e.unix_mode ? (3u << 8) | 20 : 20);  // made by
    put16(central, 20);
    put16(central, flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<uint32_t>(data.size()));
    put32(central, static_cast<uint32_t>(e.content.size()));
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, 0);  // extra
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // External attributes hold the Unix mode in their upper 16 bits: S_IFLNK | 0777, octal
    // 0120777, becomes 0xA1FF0000.
    put32(central, e.unix_mode ? *e.unix_mode << 16 : 0);
    put32(central, offset);
    central += e.name;
  }
  // Example: one stored entry "a" with 3 bytes gives a 30-byte local header plus 4 bytes, so the
  // central directory starts at 34 and is 46 + 1 = 47 bytes long; the 22-byte end record makes the
  // archive 103 bytes.
  const uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, central_offset);
  put16(out, 0);
  return out;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries) {
  write_file(path, make_zip(entries));
}

// The header is the magic followed by four little-endian 32-bit fields, so major sits at byte 8,
// where the engine test reads it.
std::string pack_bytes(uint32_t major, uint32_t minor, uint32_t patch, std::string_view tail) {
  std::string out = "GDPC";
  put32(out, 1);
  put32(out, major);
  put32(out, minor);
  put32(out, patch);
  out += tail;
  return out;
}

}  // namespace forge::test
