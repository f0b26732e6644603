// The recognition dictionary built from KanjiVG: one character per code point the engine
// can name, one definition per drawn form (the segment directions the engine derives from
// the clean drawing, pen-up moves included), and clusters of similar drawings by a
// fixed-order leader clustering of their 64 direction features. Same input, same bytes.
#ifndef ZV_HWR_BUILD_H
#define ZV_HWR_BUILD_H

#include <string>
#include <vector>

#include "rhdic_writer.h"

namespace zvhwr {

struct BuildOptions {
  std::string source;                // the package folder (holding dist/main, dist/variations)
  std::vector<std::string> variants;  // variation tags taken as further forms ("Kaisho", ...; "all")
  int clusterThreshold = 200;        // L1 distance within which a drawing joins a leader
  int maxKept = 0;                   // the cluster table's maximum kept (0 = 32)
  int aspectMargin = 50;             // percent around each drawing's aspect
  int aspectSlack = 8;
};

struct BuildReport {
  int characters = 0, forms = 0, clusters = 0, skipped = 0;
};

// The dictionary model, or false with *error set.
bool BuildDictionary(const BuildOptions &options, zvrhdic::Dictionary *out, BuildReport *report, std::string *error);

}  // namespace zvhwr

#endif
