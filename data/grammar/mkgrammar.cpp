// zv-mkgrammar: compiles a grammar source into the engine's grammar file.
//
//   zv-mkgrammar --source <file.grm> --output <file>
//
// The same source always gives the same file.
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <cstdio>
#include <string>

#include "grammar_compiler.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: zv-mkgrammar --source <file.grm> --output <file>\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, output;
  ZvArgs args("zv-mkgrammar");
  args.option("--source", &source, "<file.grm>").option("--output", &output, "<file>");
  if (!args.parse(argc, argv) || source.empty() || output.empty()) return Usage();
  std::vector<uint8_t> image;
  std::string error;
  if (!zvgrammar::CompileFile(source, &image, &error) || !zvgrammar::WriteImage(output, image, &error)) {
    fprintf(stderr, "zv-mkgrammar: %s\n", error.c_str());
    return 1;
  }
  return ZvShareWithEveryUser({output}) ? 0 : 1;
}
