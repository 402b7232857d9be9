#include "keys.hpp"

#include <system_error>

#include <fmt/core.h>

#include "proc.hpp"
#include "util.hpp"

namespace shop {
namespace {

// A zero-byte file counts as missing, so a step that left an empty file behind runs again; a
// filesystem error also counts as missing.
bool present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && std::filesystem::file_size(p, ec) > 0;
}

// Runs the helper inside the key folder, so the bare file names in argv resolve there; the
// captured output is dropped and only the failure text is passed on.
std::expected<void, std::string> run(const std::filesystem::path& dir, std::vector<std::string> argv) {
  Command c;
  c.argv = std::move(argv);
  c.cwd = dir;
  c.timeout = std::chrono::seconds(60);
  auto r = run_command(c);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<Keys, std::string> ensure_keys(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  Keys k{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "update.key", dir / "update.pub", {}};

  // The CA key is needed as well, because the server certificate is signed with it; losing either
  // half makes a fresh CA pair.
  const bool new_ca = !present(k.ca_cert) || !present(dir / "ca.key");
  if (new_ca) {
    auto r = run(dir, {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                       "/CN=Tolvara Forge local shop CA", "-keyout", "ca.key", "-out", "ca.pem", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    if (!r) return std::unexpected(fmt::format("making the CA failed: {}", r.error()));
  }
  // Redone whenever the CA is new, or when either server file is missing or empty.
  if (new_ca || !present(k.server_cert) || !present(k.server_key)) {
    auto r = run(dir, {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                       "server.key", "-out", "server.csr"});
    if (!r) return std::unexpected(fmt::format("making the server key failed: {}", r.error()));
    auto ext = write_file_atomic(dir / "server.ext",
                                 "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                 "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    if (!ext) return std::unexpected(ext.error());
    r = run(dir, {"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-days", "3650", "-extfile", "server.ext", "-out", "server.pem"});
    // The request, extension file and serial file only serve the signing step and are removed
    // whether or not signing worked; removal errors are ignored.
    std::filesystem::remove(dir / "server.csr", ec);
    std::filesystem::remove(dir / "server.ext", ec);
    std::filesystem::remove(dir / "ca.srl", ec);
    if (!r) return std::unexpected(fmt::format("signing the server certificate failed: {}", r.error()));
  }
  if (!present(k.update_key) || !present(k.update_pub)) {
    // Both halves are removed and made again together, so a leftover half is never paired with a
    // newly made one.
    std::filesystem::remove(k.update_key, ec);
    std::filesystem::remove(k.update_pub, ec);
    auto r = run(dir, {"minisign", "-G", "-W", "-p", "update.pub", "-s", "update.key"});
    if (!r) return std::unexpected(fmt::format("making the update signing key failed: {}", r.error()));
  }
  auto pub = read_file(k.update_pub);
  if (!pub) return std::unexpected(pub.error());
  k.update_pub_b64 = base64(*pub);
  auto existing = read_file(dir / "update.pub.b64");
  // A missing or unreadable update.pub.b64 also leads to a rewrite.
  if (!existing || *existing != k.update_pub_b64) {
    auto w = write_file_atomic(dir / "update.pub.b64", k.update_pub_b64);
    if (!w) return std::unexpected(w.error());
  }
  return k;
}

}  // namespace shop
