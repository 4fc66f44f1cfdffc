// A plain mutation loop for builds without libFuzzer (g++ with AddressSanitizer and
// UndefinedBehaviorSanitizer): runs every seed, then random mutations of the seeds, until the
// time is up. The sanitizers and the targets' own checks report what goes wrong.
//
//   <target> [--seconds N] [--seed N] <seed directory>...
//   <target> --replay <file>
// A run that dies leaves its input in fuzz-finding.bin in the working directory.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"

// The sanitizers' runtime offers a last call before it ends a run; absent without them.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Input = std::vector<std::uint8_t>;

// The input being tried, written out when a run dies so that it can be replayed.
const Input* current_input = nullptr;

void save_current_input() {
  if (current_input == nullptr) {
    return;
  }
  const int fd = ::open("fuzz-finding.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, current_input->data(), current_input->size());
    ::close(fd);
  }
  current_input = nullptr;
}

void save_on_signal(int signal_number) {
  save_current_input();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void run(const Input& input) {
  current_input = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  current_input = nullptr;
}

constexpr std::size_t kMaxLength = 4096;

// Pieces that the readers treat specially, to reach past their first checks.
constexpr std::string_view kTokens[] = {
    "{",         "}",        "[",        "]",         "\"",
    ":",         ",",        "\\u",      "\\ud800",   "\\udc00",
    "e-400",     "1e999",    "-0",       "null",      "true",
    "\n",        "=",        "==",       "-",         "_",
    "\"type\"",  "\"item\"", "\"text\"", "\"nonce\"", "\"ciphertext\"",
    "\"items\"", "\xff",
};

std::vector<Input> read_seeds(const std::vector<std::filesystem::path>& directories) {
  std::vector<Input> seeds;
  for (const auto& directory : directories) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) {
    seeds.emplace_back();
  }
  return seeds;
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  Input mutate(const std::vector<Input>& seeds) {
    Input input = pick(seeds);
    const int rounds = 1 + below(4);
    for (int round = 0; round < rounds; ++round) {
      apply_one(input, seeds);
    }
    if (input.size() > kMaxLength) {
      input.resize(kMaxLength);
    }
    return input;
  }

 private:
  int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random_); }
  std::size_t position(const Input& input) {
    return std::uniform_int_distribution<std::size_t>(0, input.size())(random_);
  }
  const Input& pick(const std::vector<Input>& seeds) {
    return seeds[static_cast<std::size_t>(below(static_cast<int>(seeds.size())))];
  }

  void apply_one(Input& input, const std::vector<Input>& seeds) {
    switch (below(6)) {
      case 0:  // change a byte
        if (!input.empty()) {
          input[position(input) % input.size()] = static_cast<std::uint8_t>(below(256));
        }
        break;
      case 1: {  // drop a range
        const auto from = position(input);
        const auto length = std::min<std::size_t>(input.size() - from, 1 + below(8));
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(from),
                    input.begin() + static_cast<std::ptrdiff_t>(from + length));
        break;
      }
      case 2: {  // insert a token
        const auto token = kTokens[below(static_cast<int>(std::size(kTokens)))];
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(position(input)), token.begin(),
                     token.end());
        break;
      }
      case 3: {  // repeat a range
        const auto from = position(input);
        const auto length = std::min<std::size_t>(input.size() - from, 1 + below(32));
        const Input piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                          input.begin() + static_cast<std::ptrdiff_t>(from + length));
        for (int copies = below(8); copies >= 0; --copies) {
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(from), piece.begin(),
                       piece.end());
        }
        break;
      }
      case 4: {  // splice in part of another seed
        const Input& other = pick(seeds);
        const auto from = position(other);
        const auto length = std::min<std::size_t>(other.size() - from, 1 + below(64));
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(position(input)),
                     other.begin() + static_cast<std::ptrdiff_t>(from),
                     other.begin() + static_cast<std::ptrdiff_t>(from + length));
        break;
      }
      default:  // cut the end off
        input.resize(position(input));
        break;
    }
  }

  std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  std::uint64_t seed = std::random_device()();
  std::vector<std::filesystem::path> directories;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (argument == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      directories.emplace_back(argument);
    }
  }
  if (__sanitizer_set_death_callback != nullptr) {
    __sanitizer_set_death_callback(save_current_input);
  }
  for (const int signal_number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    std::signal(signal_number, save_on_signal);
  }
  if (argc > 1 && std::string_view(argv[1]) == "--replay" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    const Input input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    run(input);
    std::printf("%s: replayed %s, no finding\n", argv[0], argv[2]);
    return 0;
  }
  const auto seeds = read_seeds(directories);
  for (const auto& input : seeds) {
    run(input);
  }
  Mutator mutator(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int batch = 0; batch < 64; ++batch, ++runs) {
      run(mutator.mutate(seeds));
    }
  }
  std::printf("%s: %llu runs in %.0f s (random seed %llu), no finding\n", argv[0],
              static_cast<unsigned long long>(runs), seconds,
              static_cast<unsigned long long>(seed));
  return 0;
}
