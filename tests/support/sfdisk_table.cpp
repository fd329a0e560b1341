/*
 * Runs sfdisk on a device node and picks the label and the partitions out of its JSON with regular
 * expressions; output with no match leaves the table empty.
 */
#include "support/sfdisk_table.hpp"

#include <regex>

#include "support/loop_device.hpp"
#include "support/shell_command.hpp"

namespace kelvari::test {

SfdiskTable sfdisk_table(const std::string& node) {
  const std::string json = output_of(Command("sfdisk").arg("--json").arg(node).discard_stderr().str());
  SfdiskTable table;
  std::smatch match;
  if (std::regex_search(json, match, std::regex(R"re("label":\s*"([a-z]+)")re"))) table.label = match[1];
  // The quotes around a value are optional in the pattern, so "node": "/dev/sdb1" gives /dev/sdb1
  // and "start": 2048 gives 2048. An absent field gives an empty string.
  const auto field = [](const std::string& object, const std::string& name) {
    std::smatch found;
    return std::regex_search(object, found, std::regex("\"" + name + "\":\\s*\"?([^\",}]*)\"?")) ? std::string(found[1]) : "";
  };
  // A partition's object is the only one without another inside.
  const std::regex object(R"(\{([^{}]*)\})");
  for (std::sregex_iterator it(json.begin(), json.end(), object), end; it != end; ++it) {
    const std::string body = (*it)[1];
    if (body.find("\"start\"") == std::string::npos) continue;
    table.partitions.push_back({field(body, "node"), std::stoull(field(body, "start")), std::stoull(field(body, "size")),
                                field(body, "type"), field(body, "name")});
  }
  return table;
}

}  // namespace kelvari::test
