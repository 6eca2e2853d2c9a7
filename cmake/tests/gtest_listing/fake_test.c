/* Lists two tests as GoogleTest does (a third when the file "third" is present) and runs any of them
 * successfully; with the file "fail-listing" present the listing fails. */
#include <stdio.h>
#include <string.h>

static int present(const char* name) {
  FILE* f = fopen(name, "r");
  if (f) fclose(f);
  return f != NULL;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--gtest_list_tests") == 0) {
    if (present("fail-listing")) {
      fprintf(stderr, "cannot start: a library is missing\n");
      return 3;
    }
    printf("Running main() from gtest_main.cc\nFake.\n  First\n  Second\n");
    if (present("third")) printf("  Third\n");
  }
  return 0;
}
