/*
 * Writes a device's tags as one line of text and reads them back. Both directions go through
 * fields_of, so its order is the line's format and must stay the same in writer and reader.
 * Escaping leaves raw tabs and line feeds as separators only.
 */
#include "inventory/signature_lines.hpp"

#include <glib.h>

#include <array>
#include <memory>
#include <vector>

namespace kelvari {

namespace {

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

// A tab inside the field becomes a backslash and a t, so it cannot split the line.
std::string escaped(const std::string& field) {
  const std::unique_ptr<gchar, GFree> text(g_strescape(field.c_str(), nullptr));
  return text ? text.get() : "";
}

std::string unescaped(const std::string& field) {
  const std::unique_ptr<gchar, GFree> text(g_strcompress(field.c_str()));
  return text ? text.get() : "";
}

// The tags in the order of the line.
std::array<std::string*, 7> fields_of(DeviceTags& tags) {
  return {&tags.type, &tags.uuid, &tags.label, &tags.partuuid, &tags.partlabel, &tags.pttype, &tags.ptuuid};
}

}  // namespace

std::string encode_signature_line(const SignatureLine& line) {
  std::string text = escaped(line.device) + (line.tags ? "\t1" : "\t0");
  if (line.tags) {
    // A copy, because fields_of hands out pointers to non-const strings.
    DeviceTags tags = *line.tags;
    for (const std::string* field : fields_of(tags)) text += "\t" + escaped(*field);
  }
  return text + "\n";
}

std::optional<SignatureLine> decode_signature_line(const std::string& text) {
  std::string body = text;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Empty fields are kept, also at the end, so absent tags still count.
  for (;;) {
    const std::size_t tab = body.find('\t', start);
    fields.push_back(body.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  SignatureLine line;
  if (fields.size() < 2 || fields[0].empty()) return std::nullopt;
  line.device = unescaped(fields[0]);
  if (fields[1] == "0" && fields.size() == 2) return line;
  DeviceTags tags;
  const auto targets = fields_of(tags);
  // A device that was read has exactly 9 fields: path, flag and seven tags. A line cut after its
  // third tag has 5 and is refused.
  if (fields[1] != "1" || fields.size() != 2 + targets.size()) return std::nullopt;
  for (std::size_t i = 0; i < targets.size(); ++i) *targets[i] = unescaped(fields[2 + i]);
  // The targets point into tags, so it is moved only once filled.
  line.tags = std::move(tags);
  return line;
}

}  // namespace kelvari
