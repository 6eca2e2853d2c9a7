// The filters registered with the system mapper, read once with their pins, and the questions a connection
// asks of them answered from that reading. Every question to the mapper reads the registration of every
// filter again (over ten milliseconds under Wine); a render asks one for each output it connects.
#pragma once

#include <atl.h>
#include <dshow_base.h>

#include <vector>

struct RegisteredPin {
  bool output = false;
  // (major, subtype) pairs; GUID_NULL stands for any.
  std::vector<GUID> types;
};

struct RegisteredFilter {
  CComPtr<IMoniker> moniker;
  DWORD merit = 0;
  std::vector<RegisteredPin> pins;
};

// Every filter the mapper lists above "do not use", in its order (by merit); nothing when it cannot list them.
std::vector<RegisteredFilter> ReadRegisteredFilters(IFilterMapper2* mapper);

// The mapper's answer to EnumMatchingFilters with this list: inexact types, an input pin of one of the
// (major, subtype) `pairs`, no medium, category or rendering asked, an output pin when `outputNeeded`. The
// same filters by merit; among filters of equal merit the mapper's own order changes with the question, and
// here it is the order of the list.
std::vector<CComPtr<IMoniker>> MatchRegisteredFilters(const std::vector<RegisteredFilter>& filters,
                                                      const std::vector<GUID>& pairs, bool outputNeeded);
