// Linked into test binaries entered through the SoC: the arguments the SoC does not know
// (--gtest_filter=..., --benchmark_filter=...) are left to the binary's own main, which gets
// the whole command line.
extern "C" bool vsoc_accept_extra_args(void) { return true; }
