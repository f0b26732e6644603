// A stand-in for the input method's remote-input server: serves "inputText:" under a name and
// appends each text it receives to a file, one line each (a glyph-carrying text as its string
// followed by " [glyph]"). Runs until it is terminated. With "--client" it only tries to
// connect to a server and call it.
#include "ZvIpcObject.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  // "--client name protocol": whether a connection to the server under name is taken (0).
  if (argc == 4 && std::string(argv[1]) == "--client") {
    ZvIpcObjectClient client;
    if (!client.connect(argv[2], argv[3], 1000)) return 1;
    return client.call("isVisible", {}, 1000) ? 0 : 1;
  }
  if (argc != 3) return 2;
  std::string out = argv[2];
  ZvIpcObjectServer server;
  bool ok = server.start(argv[1], "VoRemoteInputSessionServer",
                         [out](const std::string &selector, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
                           if (selector != "inputText:" || args.empty()) return ZvPlistValue();
                           std::string line;
                           if (const std::string *s = args[0].stringValue())
                             line = *s;
                           else if (const ZvPlistValue *s = args[0].get("string"); s && s->stringValue())
                             line = *s->stringValue() + " [glyph]";
                           if (FILE *f = std::fopen(out.c_str(), "a")) {
                             std::fprintf(f, "%s\n", line.c_str());
                             std::fclose(f);
                           }
                           return ZvPlistValue();
                         });
  if (!ok) return 1;
  // Ready: the caller waits for this file.
  if (FILE *f = std::fopen((out + ".ready").c_str(), "w")) std::fclose(f);
  for (;;) pause();
}
