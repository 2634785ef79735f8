// The entry point: only the number of arguments matters, never their text.
#include "app/startup.h"

int main(int argc, char** /*argv*/) {
    RunTovrik(argc);
}
