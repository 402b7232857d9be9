/*
 * Loads installs.json into a list of records, giving an empty list when anything fails, and
 * appends one record as compact JSON for answers.
 */
#include "install/installs_file.hpp"

#include "common/files.hpp"
#include "common/json.hpp"

namespace forge::install {

std::vector<Installation> read_installs(const std::filesystem::path& data_dir) {
  auto text = files::read_file(data_dir / "installs.json");
  if (!text) return {};
  auto records = json::read_text<std::vector<Installation>>(*text);
  if (!records) return {};
  return std::move(*records);
}

void serialize_installation(const Installation& record, std::string& out) { out += json::to_compact(record); }

}  // namespace forge::install
