/*
 * Turns what the sinks of a graph recorded into text lines and compares them with a reference
 * file. DumpPackets makes one line per sample, with its times in milliseconds and a checksum of
 * its bytes, and MatchesReference stops at the first line that differs. Lines are compared field
 * by field, so spacing does not matter.
 */
#include <splitters/testing/packet_dump.h>
#include <splitters/testing/splitter_graph.h>

#include <cstdio>
#include <sstream>

namespace splitters::testing {

namespace {

// Milliseconds rounded towards minus infinity, as the reference tool prints them.
long long Milliseconds(REFERENCE_TIME t) {
  // Division truncates towards zero, so negative times are rounded up in size first: -1 gives
  // -(10000 / 10000) = -1, and -10001 gives -(20000 / 10000) = -2.
  return t >= 0 ? t / 10000 : -((-t + 9999) / 10000);
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

bool SameLine(const std::string& reference, const std::string& actual) {
  std::vector<std::string> want = Fields(reference), got = Fields(actual);
  // A "-" stands for exactly one field, so the counts must agree even where values are left open.
  if (want.size() != got.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != "-" && want[i] != got[i]) return false;
  return true;
}

bool ReadLines(const std::wstring& path, std::vector<std::string>& lines) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  fclose(f);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The file is read in binary, so a CRLF ending leaves its carriage return here, and a blank
    // line would not look empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return true;
}

}  // namespace

uint32_t Crc32(const BYTE* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out is 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::vector<std::string> DumpPackets(const SplitterGraph& graph) {
  std::vector<std::string> lines;
  char line[128];
  for (size_t pin = 0; pin < graph.Sinks().size(); ++pin) {
    RecordingSink* sink = graph.Sink(pin);
    for (const RecordedSample& s : sink->Samples()) {
      snprintf(line, sizeof line, "%u %lld %lld %c %u %08x", unsigned(pin), Milliseconds(s.start),
               Milliseconds(s.stop), s.sync ? 'K' : '_', unsigned(s.bytes.size()),
               Crc32(s.bytes.data(), s.bytes.size()));
      lines.push_back(line);
    }
    for (int i = 0; i < sink->EndOfStreamCount(); ++i) lines.push_back(std::to_string(pin) + " eos");
  }
  return lines;
}

::testing::AssertionResult MatchesReference(const std::vector<std::string>& dump, const std::wstring& referencePath) {
  std::vector<std::string> reference;
  if (!ReadLines(referencePath, reference))
    return ::testing::AssertionFailure() << "no reference file " << std::string(referencePath.begin(), referencePath.end());
  // Runs to the end of the longer list, so missing and surplus packets both fail, with "(end)"
  // shown for the side that ran out.
  for (size_t i = 0; i < reference.size() || i < dump.size(); ++i) {
    const std::string want = i < reference.size() ? reference[i] : "(end)";
    const std::string got = i < dump.size() ? dump[i] : "(end)";
    if (i >= reference.size() || i >= dump.size() || !SameLine(want, got))
      return ::testing::AssertionFailure() << "packet line " << i + 1 << ": expected \"" << want << "\", got \""
                                           << got << "\" (" << reference.size() << " lines expected, "
                                           << dump.size() << " dumped)";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace splitters::testing
