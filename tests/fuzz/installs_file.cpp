// installs.json: the list of installed games read at start.
#include "fuzz_support.hpp"
#include "install/installs_file.hpp"

using namespace forge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fuzz::RecordFile<std::vector<install::Installation>> file{
      fuzz::strict_reader<std::vector<install::Installation>>, install::installs_file_text};
  const auto records = fuzz::check_record_file(file, text);

  // The start-up reader of the file gives the same list, or none at all for a refused text.
  const auto dir = fuzz::fresh_dir("data");
  fuzz::write_file(dir / "installs.json", text);
  const auto from_file = install::read_installs(dir);
  fuzz::check(from_file == records.value_or(std::vector<install::Installation>{}),
              "read_installs gives what the strict reader gives, or an empty list", text);

  // The compact form of each record (the answers to the pages) reads back as the same record.
  for (const auto& record : records.value_or(std::vector<install::Installation>{})) {
    std::string compact;
    install::serialize_installation(record, compact);
    auto back = json::read_text<install::Installation>(compact);
    fuzz::check(back && *back == record, "a serialised installation reads back", compact);
    auto parsed = json::parse(compact);
    fuzz::check(parsed && fuzz::value_text(*parsed, json::Writer::Style::Compact) == compact,
                "the answer form is compact JSON", compact);
  }
  return 0;
}
