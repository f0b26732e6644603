// zv-mkkeyassign: compiles readable key bindings into a key-assignment file.
//   zv-mkkeyassign <bindings.keys> <out.nkset>
#include "keyassign_writer.h"
#include "ZvDurable.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Parses the bindings into a ZvKeyAssignFile, encodes it and writes the bytes beside the target
// before renaming them over it, so a failed parse or write leaves an existing output untouched.
// Exits 2 on wrong usage, 1 on failure.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zv-mkkeyassign <bindings.keys> <out.nkset>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "zv-mkkeyassign: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  ZvKeyAssignFile file;
  std::string error;
  if (!ZvKeyAssignParse(text.str(), &file, &error)) {
    std::fprintf(stderr, "zv-mkkeyassign: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = ZvKeyAssignWrite(file);
  std::string temp = std::string(argv[2]) + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The close above flushes the stream, so testing out here also catches an error in the last
  // buffered write; rename runs if that passes.
  if (!out || std::rename(temp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "zv-mkkeyassign: cannot write %s\n", argv[2]);
    std::remove(temp.c_str());
    return 1;
  }
  return ZvShareWithEveryUser({argv[2]}) ? 0 : 1;
}
