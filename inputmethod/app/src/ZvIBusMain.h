// The IBus engine program: one session controller per input context, the candidate windows
// as Qt windows at the caret, IBus and Qt on one loop. The exit status.
#ifndef ZV_IBUS_MAIN_H
#define ZV_IBUS_MAIN_H

int ZvIBusMain(int argc, char **argv);

#endif
