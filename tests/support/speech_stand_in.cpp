// A stand-in for speech-dispatcher's client library (libspeechd.so.2): it speaks nothing and
// writes every call it gets, in order, one line each, to the file TOVRIK_SPEECH_RECORD names.
// With TOVRIK_SPEECH_STAND_IN_REFUSE set it finds no speech service, as the real library does
// where none runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Note(const char* call, const char* text) {
    const char* path = std::getenv("TOVRIK_SPEECH_RECORD");
    FILE* record = path != nullptr ? std::fopen(path, "a") : nullptr;
    if (record == nullptr) {
        return;
    }
    std::fprintf(record, text != nullptr ? "%s %s\n" : "%s\n", call, text);
    std::fclose(record);
}

int connection;

} // namespace

extern "C" {

void* spd_open2(const char* client, const char*, const char*, int mode, const void*, int,
                char** error) {
    if (std::getenv("TOVRIK_SPEECH_STAND_IN_REFUSE") != nullptr) {
        *error = strdup("no speech service here (stand-in)");
        return nullptr;
    }
    Note(mode == 1 ? "open threaded" : "open single", client);
    return &connection;
}

// SPD_MESSAGE is 2.
int spd_say(void* to, int priority, const char* text) {
    Note(to != &connection ? "say on no connection" : priority == 2 ? "say" : "say other", text);
    return 1;
}

int spd_cancel(void* to) {
    Note(to != &connection ? "cancel on no connection" : "cancel", nullptr);
    return 0;
}

void spd_close(void*) {}
}
