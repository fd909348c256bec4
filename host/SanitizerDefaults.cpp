// The sanitizers' settings for every host program, so that a test run by ctest, by hand or
// as a child process all stop at the first finding, leaks included. The environment's
// ASAN_OPTIONS and UBSAN_OPTIONS still override them.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1";
}

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
