// Grammar source compiler: turns the text form of the grammar tables (see data/grammar/README.md)
// into the engine's "GDIC" grammar file image. The same source always gives the
// same bytes.
#ifndef ZV_GRAMMAR_COMPILER_H
#define ZV_GRAMMAR_COMPILER_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zvgrammar {

// The numbers the source gave its names, by kind ("right", "left", "particle", "form",
// "group") and name; aux labels under "aux" give the record's offset in the image's
// auxiliary-word table.
using Symbols = std::map<std::string, std::map<std::string, uint32_t>>;

// Compiles UTF-8 source text. On failure answers false with "line N: message" in *error.
bool Compile(std::string_view source, std::vector<uint8_t> *image, std::string *error,
             Symbols *symbols = nullptr);
bool CompileFile(const std::string &path, std::vector<uint8_t> *image, std::string *error,
                 Symbols *symbols = nullptr);

// Writes the image through a temporary file beside path that replaces it when complete.
bool WriteImage(const std::string &path, const std::vector<uint8_t> &image, std::string *error);

}  // namespace zvgrammar

#endif
