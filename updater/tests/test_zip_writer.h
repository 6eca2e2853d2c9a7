// Writes a one-volume ZIP archive of stored entries, the names taken as they are (so a test can make
// hostile ones).
#pragma once

#include <string>
#include <utility>
#include <vector>

std::string BuildStoredZip(const std::vector<std::pair<std::string, std::string>>& entries);
