// fontconfig keeps parts of its configuration that LeakSanitizer cannot reach; the
// library's copy of this suppression is not visible outside it, so the tests carry their own.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
