// dravik-check's findings as one JSON document (docs/check-findings.schema.json
// describes it). nlohmann-json writes it, so every string is escaped as JSON
// requires; text that came from outside is made visible first, as in the
// text output, which also keeps the document valid UTF-8.

#include <nlohmann/json.hpp>

#include "check/check_run.h"
#include "core/skin_regions.h"

namespace {

nlohmann::json finding_json(const Finding &f) {
  nlohmann::json j;
  j["kind"] = f.kind;
  j["severity"] = severity_word(f.severity);
  j["file"] = escape_text(f.file);
  if (f.line > 0) {
    j["line"] = f.line;
    j["last_line"] = f.last_line;
    j["count"] = f.count;
  }
  if (f.x >= 0) {
    j["x"] = f.x;
    j["y"] = f.y;
  }
  if (f.region >= 0) j["region"] = kRegions[f.region].name;
  nlohmann::json colors = nlohmann::json::array();
  for (uint32_t c : f.colors) colors.push_back(color_text(c));
  j["colors"] = colors;
  nlohmann::json counts = nlohmann::json::object();
  for (const auto &n : f.numbers) counts[n.first] = n.second;
  j["counts"] = counts;
  j["text"] = escape_text(finding_text(f));
  return j;
}

}  // namespace

std::string findings_json(const CheckRun &run, int errors, int warnings) {
  nlohmann::json doc;
  doc["format"] = "dravik-check findings";
  doc["version"] = 2;
  doc["description"] = escape_text(run.description_path);
  nlohmann::json list = nlohmann::json::array();
  for (const Finding &f : run.findings) list.push_back(finding_json(f));
  doc["findings"] = list;
  nlohmann::json verdict;
  verdict["compiles"] = run.first_failure.empty();
  verdict["errors"] = errors;
  verdict["warnings"] = warnings;
  verdict["dravik_message"] = run.first_failure.empty() ? nlohmann::json(nullptr)
                                                        : nlohmann::json(escape_text(run.first_failure));
  doc["verdict"] = verdict;
  return doc.dump(2) + "\n";
}
