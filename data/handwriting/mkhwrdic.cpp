// zv-mkhwrdic: builds the recognition dictionary ("rhdic", type "hwr") from KanjiVG.
//
//   zv-mkhwrdic --source <package folder> --output <file> [--variants Tag,Tag...]
//               [--cluster-threshold N] [--max-kept N] [--aspect-margin P]
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "hwr_build.h"
#include "ZvDurable.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zv-mkhwrdic --source <package folder> --output <file> [--variants Tag,...]\n"
               "                   [--cluster-threshold N] [--max-kept N] [--aspect-margin P]\n");
  return 2;
}

// The whole text must be a decimal number: an empty string and trailing characters such as "12x"
// are refused. The range is tested on the long, before narrowing; a value too big for a long is
// clamped by strtol and so fails it too.
bool Number(const char *text, int lo, int hi, int *out) {
  char *end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// The whole file through a temporary file beside it, synced, then renamed over the target.
bool WriteWhole(const std::string &path, const std::vector<uint8_t> &bytes) {
  // mkstemp replaces the six X's in place, so temp holds the real name afterwards. Being in the
  // target's folder keeps the rename within one file system.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A short write just goes round again; an error leaves done below the size, which the next
    // check turns into failure.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by its owner alone, hence the fchmod. The fsync must come
  // before the rename, or a crash could leave the final name on incomplete data.
  bool ok = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // A false from here comes after the rename: the target already holds the new bytes.
  return ZvSyncFolderOf(path);
}

}  // namespace

int main(int argc, char **argv) {
  zvhwr::BuildOptions o;
  std::string output;
  // Makes an option handler that writes through out, so the target must outlive the parse. The
  // threshold's limit of 16320 is 64 times 255, the largest L1 distance between two vectors of 64
  // bytes.
  auto number = [](int lo, int hi, int *out) {
    return [=](const std::string &v) { return Number(v.c_str(), lo, hi, out); };
  };
  ZvArgs args("zv-mkhwrdic");
  args.option("--source", &o.source, "<package folder>")
      .option("--output", &output, "<file>")
      .option(
          "--variants",
          [&](const std::string &v) {
            std::stringstream s(v);
            for (std::string tag; std::getline(s, tag, ',');)
              if (!tag.empty()) o.variants.push_back(tag);
            return true;
          },
          "Tag,...")
      .option("--cluster-threshold", number(0, 16320, &o.clusterThreshold), "N")
      .option("--max-kept", number(0, 256, &o.maxKept), "N")
      .option("--aspect-margin", number(0, 1000, &o.aspectMargin), "P");
  if (!args.parse(argc, argv) || o.source.empty() || output.empty()) return Usage();
  zvrhdic::Dictionary model;
  zvhwr::BuildReport report;
  std::string error;
  if (!zvhwr::BuildDictionary(o, &model, &report, &error)) {
    std::fprintf(stderr, "zv-mkhwrdic: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = zvrhdic::Write(model, &error);
  // Even an empty model yields a header and a cluster table, so no bytes at all can only mean that
  // the model was refused.
  if (bytes.empty()) {
    std::fprintf(stderr, "zv-mkhwrdic: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWhole(output, bytes)) {
    std::fprintf(stderr, "zv-mkhwrdic: cannot write %s\n", output.c_str());
    return 1;
  }
  if (!ZvShareWithEveryUser({output})) return 1;
  std::fprintf(stderr, "zv-mkhwrdic: %d characters, %d forms, %d clusters, %d files left out, %zu bytes\n",
               report.characters, report.forms, report.clusters, report.skipped, bytes.size());
  return 0;
}
