// The program that builds the precompiled headers the test programs of its kind reuse.
int main() { return 0; }
