/*
 * Plays damaged copies of a file through a splitter and reports the ones whose streams do not end.
 * PlayToEnd opens one copy, plays it, then seeks to the middle and plays again; EndsOrFailsToOpen
 * wraps it so that an exception becomes a text too. An empty string means no problem, and a copy
 * the opener refuses counts as that as well. The two test loops therefore need separate proof that
 * files open: one opens the whole file first, the other counts the rounds that opened.
 */
#include <splitters/testing/damaged_files.h>

#include <exception>

namespace splitters::testing {

namespace {

// A hung stream costs the whole wait: the loops stop after this many failures.
constexpr int kFailuresShown = 5;

// The unended pins, each with the last few stream calls its sink saw.
std::string Describe(SplitterGraph& graph) {
  std::string text = "never ended:";
  for (size_t pin : graph.UnendedSinks()) {
    std::vector<std::string> events = graph.Sink(pin)->Events();
    text += " pin " + std::to_string(pin) + " (" + std::to_string(events.size()) + " calls, last:";
    // Starts at the fourth call from the end: with 6 events i runs from 2 to 5. The size test
    // keeps the unsigned subtraction from wrapping when there are fewer than four.
    for (size_t i = events.size() > 4 ? events.size() - 4 : 0; i < events.size(); ++i) text += " " + events[i];
    text += ")";
  }
  return text;
}

std::string PlayToEnd(const Bytes& file, const SplitterOpener& open, DWORD timeoutMs, const MiddleFilter& middle,
                      bool* opened) {
  // Declared before the graph, so the graph is destroyed first and stops the streams while this
  // reference still holds the splitter.
  CComPtr<CBaseSplitterFilter> splitter = open(file);
  if (opened) *opened = splitter != nullptr;
  if (!splitter) return {};
  SplitterGraph graph;
  graph.SetMiddleFilter(middle);
  if (FAILED(graph.Add(splitter))) return "not added to the graph";
  // The result is dropped because the loop below reads each pin's own result and can name the pin
  // that failed.
  graph.ConnectSinks();
  for (size_t i = 0; i < graph.ConnectResults().size(); ++i)
    if (FAILED(graph.ConnectResults()[i])) return "pin " + std::to_string(i) + " did not connect";
  if (!graph.RunToEnd(timeoutMs)) return Describe(graph);
  REFERENCE_TIME duration = 0;
  splitter->GetDuration(&duration);
  if (!graph.SeekToEnd(duration / 2, timeoutMs)) return "after a seek, " + Describe(graph);
  return {};
}

}  // namespace

std::string EndsOrFailsToOpen(const Bytes& file, const SplitterOpener& open, DWORD timeoutMs,
                              const MiddleFilter& middle, bool* opened) {
  // Cleared before the opener runs, so the caller reads false when the opener throws.
  if (opened) *opened = false;
  try {
    return PlayToEnd(file, open, timeoutMs, middle, opened);
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  } catch (...) {
    return "exception";
  }
}

::testing::AssertionResult EveryTruncationEnds(const Bytes& file, const SplitterOpener& open, size_t cuts,
                                               size_t headBytes, const MiddleFilter& middle) {
  // Needed besides the playing below, where a file that is refused would pass with an empty text.
  if (!open(file)) return ::testing::AssertionFailure() << "the whole file does not open";
  std::string whole = EndsOrFailsToOpen(file, open, kEndOfStreamWaitMs, middle);
  if (!whole.empty()) return ::testing::AssertionFailure() << "the whole file: " << whole;
  std::vector<size_t> points;
  for (size_t at = 1; at < headBytes && at < file.size(); ++at) points.push_back(at);
  // The added 1 keeps the stretch above zero for an empty file. With 1000 bytes and 10 cuts a
  // stretch is 101 bytes, and cut 3 falls at 303 + 23757 % 101 = 325.
  size_t stretch = file.size() / (cuts ? cuts : 1) + 1;
  for (size_t i = 0; i < cuts; ++i) {
    size_t at = i * stretch + (i * 7919) % stretch;  // walks through each stretch's offsets
    // Offsets below headBytes are in the list already, from the loop that takes them one by one.
    if (at >= headBytes && at < file.size()) points.push_back(at);
  }
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int failures = 0;
  for (size_t i = 0; i < points.size() && failures < kFailuresShown; ++i) {
    std::string problem =
        EndsOrFailsToOpen(Bytes(file.begin(), file.begin() + points[i]), open, kEndOfStreamWaitMs, middle);
    if (problem.empty()) continue;
    // The first failure replaces the success; later ones only append their text to it.
    if (failures++ == 0) result = ::testing::AssertionFailure();
    result << "cut at " << points[i] << " of " << file.size() << ": " << problem << "; ";
  }
  return result;
}

::testing::AssertionResult EveryMutationEnds(const Bytes& file, const SplitterOpener& open, int rounds,
                                             uint32_t seed, const MiddleFilter& middle) {
  // The seed is the caller's by value, so equal arguments damage the same bytes again. The low 8
  // bits are dropped because in a generator modulo a power of two they repeat after few steps.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  const BYTE values[] = {0x00, 0x01, 0xFF, 0x80, 0x10, 0x7F};
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  // The round counter outlives the loop because the closing check compares the opened copies with
  // the rounds really run: after 20 rounds, 11 must have opened.
  int failures = 0, played = 0, round = 0;
  for (; round < rounds && !file.empty() && failures < kFailuresShown; ++round) {
    Bytes damaged = file;
    std::string changes;
    // One to four changes in turn: round 0 makes one, round 3 four, round 4 one again.
    for (int k = 0; k < 1 + round % 4; ++k) {
      size_t at = next() % damaged.size();
      damaged[at] = (next() & 1) ? values[next() % 6] : BYTE(next());
      changes += " " + std::to_string(at);
    }
    bool opened = false;
    std::string problem = EndsOrFailsToOpen(damaged, open, kEndOfStreamWaitMs, middle, &opened);
    if (opened) ++played;
    if (problem.empty()) continue;
    if (failures++ == 0) result = ::testing::AssertionFailure();
    result << "round " << round << " (bytes" << changes << "): " << problem << "; ";
  }
  // A few changed bytes leave most files playable: rounds that all fail to open prove nothing.
  if (failures == 0 && played * 2 <= round)
    return ::testing::AssertionFailure() << "only " << played << " of " << round << " damaged copies opened";
  return result;
}

}  // namespace splitters::testing
