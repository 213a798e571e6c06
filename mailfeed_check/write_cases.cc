// Writes each rule case as DIR/<name>.in, for the trial of the rules on the real mail box.
#include <cstdio>
#include <string>

#include "rule_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mailfeed_check_write_cases DIR\n", stderr);
    return 2;
  }
  for (const RuleCase& c : rule_cases()) {
    const std::string path = std::string(argv[1]) + "/" + c.name + ".in";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(c.bytes.data(), 1, c.bytes.size(), f) != c.bytes.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
