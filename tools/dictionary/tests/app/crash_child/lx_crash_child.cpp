// The program the crash-point tests of the import and the expert build start, kill at a file
// operation and start again: only the import and expert models over the engine, without the
// test framework and the windows, so that a start costs little.
//
//   lx_crash_child import <source> <dest>   imports the UTF-8 word list into the user dictionary
//   lx_crash_child import-recover <dest>    the next open for writing, which clears what a crash left
//   lx_crash_child expert <source> <dest>   builds the expert dictionary over dest
//   lx_crash_child expert-recover <folder>  the expert build's start-up recovery of the folder
//
// Exit status 0 when the step succeeded, 1 when it failed, 2 for wrong arguments.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "LXDictionary.h"
#include "LXEngine.h"
#include "LXExpertCreator.h"
#include "LXImporter.h"
#include "LXOperation.h"
#include "ZvRunLoop.h"
#include "lx_import_document.h"

namespace {

int Import(const std::string &source, const std::string &dest) {
  LXTestImportDocument doc(dest);
  auto importer = LXImporter::create(&doc);
  if (!importer->startImportFromPath(source, kLXEncodingUTF8)) return 1;
  const bool done = ZvRunLoop::main().runUntil([&] { return importer->isFinished(); }, std::chrono::seconds(300));
  const bool clean = done && importer->errorCount() == 0;
  importer->close();
  return clean ? 0 : 1;
}

int ImportRecover(const std::string &dest) {
  auto d = LXUserDictionary::create(dest);
  if (!d || d->open() != 0) return 1;
  d->close();
  return 0;
}

int Expert(const std::string &source, const std::string &dest) {
  auto c = LXExpertCreator::create();
  c->setExpertDicPath(dest);
  LXExpertSource s;
  s.path = source;
  if (!c->createFromSource(s, kLXEncodingUTF8)) return 1;
  c->waitUntilFinished();
  return c->expertStatus() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "expert-recover" && argc == 3) {
    LXExpertRecoverFolder(argv[2]);
    return 0;
  }
  const bool two = argc == 4, one = argc == 3;
  if (!(((mode == "import" || mode == "expert") && two) || (mode == "import-recover" && one))) {
    std::fprintf(stderr, "usage: %s import|expert <source> <dest> | import-recover <dest> | expert-recover <folder>\n",
                 argv[0]);
    return 2;
  }
  ZvRunLoop::main();
  LXEngineStartup();
  if (mode == "import") return Import(argv[2], argv[3]);
  if (mode == "import-recover") return ImportRecover(argv[2]);
  return Expert(argv[2], argv[3]);
}
