// Packet dumps: one line per packet that reached a sink (stream, start and stop
// in milliseconds, K for a key frame, size, CRC-32 of the bytes) and one line
// per end of stream, compared line by line with a reference file kept beside
// the fixture. References are made by make_packet_reference.sh from ffprobe,
// never from our own output.
#pragma once

#include <gtest/gtest.h>
#include <splitters/testing/recording_sink.h>

#include <string>
#include <vector>

namespace splitters::testing {

class SplitterGraph;

uint32_t Crc32(const BYTE* data, size_t size);

// Sink by sink: its packets in arrival order, then "N eos" for each end of stream it saw.
std::vector<std::string> DumpPackets(const SplitterGraph& graph);

// Lines starting with '#' are comments; a "-" field in the reference matches any value.
::testing::AssertionResult MatchesReference(const std::vector<std::string>& dump, const std::wstring& referencePath);

}  // namespace splitters::testing
