// Runs a fuzz target's entry point once on each file named on the command
// line, without libFuzzer: for replaying a corpus under valgrind, which also
// sees memory errors inside libraries that the sanitizers cannot.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  // Every file is read first: a target may change the working folder.
  std::vector<std::vector<uint8_t>> inputs;
  for (int i = 1; i < argc; ++i) {
    FILE *file = std::fopen(argv[i], "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    inputs.push_back(bytes);
  }
  LLVMFuzzerInitialize(&argc, &argv);
  for (const auto &bytes : inputs) LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  std::printf("replayed %zu files\n", inputs.size());
  return 0;
}
