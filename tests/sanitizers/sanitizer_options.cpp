// Defaults of the sanitizers for every program of a TOVRIK_SANITIZE build: any report ends the
// program with a failure, and leaks inside the system's libraries are not ours to report.
// Allocation stacks are unwound in full (fast_unwind_on_malloc=0): the system libraries have
// no frame pointers, and a stack cut off inside SDL could not tell SDL's own video surface from
// a picture that the game forgot to free.
extern "C" const char* __asan_default_options() {
    return "halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:"
           "check_initialization_order=1:fast_unwind_on_malloc=0";
}

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" const char* __lsan_default_options() {
    return "suppressions=" TOVRIK_LSAN_SUPPRESSIONS;
}
