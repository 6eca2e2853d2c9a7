// A reader of mini-dump files that shares nothing with the code that writes them: the tests check
// what a debugger would find in a dump (its module list, its threads, its exception) through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dumpfile {

struct Module {
  uint64_t base = 0;
  uint32_t size = 0;
  std::wstring path;
};

struct Thread {
  uint32_t id = 0;
  uint64_t stack_start = 0;
  std::vector<uint8_t> stack;
  // From the thread's context record (x86).
  uint32_t eip = 0;
  uint32_t esp = 0;
};

struct Exception {
  uint32_t thread_id = 0;
  uint32_t code = 0;
  uint64_t address = 0;
  uint32_t eip = 0;
};

struct Dump {
  std::vector<Module> modules;
  std::vector<Thread> threads;
  bool has_exception = false;
  Exception exception;

  const Thread* FindThread(uint32_t id) const;
};

// False with a reason when the file is missing, is no dump, a record reaches past its end or a list
// stream's size differs from that of its entries.
bool Read(const std::wstring& path, Dump& dump, std::string* error);

}  // namespace dumpfile
