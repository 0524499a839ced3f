// Stands in for the voice-activity helper and misbehaves as its one argument (the "model")
// names: "exits" ends after the ready reply; "garbage" answers a rating with an unknown status;
// "too-long" announces more floats than the wire format allows; "stalls" reads the request and
// never answers; "fails" refuses every rating with a message, then rates the next request after
// one has been refused, answering one float of 0.5 and the state it was sent.
#include "segmentation/VoiceActivityWire.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace wire = talvenor::voiceActivityWire;

namespace {

void send(const void *data, std::size_t bytes)
{
    std::fwrite(data, 1, bytes, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const wire::Reply ready{wire::kSucceeded, 0, 0};
    send(&ready, sizeof ready);
    if (mode == "exits")
        return 0;
    wire::RequestHeader header;
    bool refused = false;
    while (std::fread(&header, sizeof header, 1, stdin) == 1) {
        std::vector<float> input(header.inputCount);
        std::vector<float> state(header.stateCount);
        if (std::fread(input.data(), sizeof(float), input.size(), stdin) != input.size()
            || std::fread(state.data(), sizeof(float), state.size(), stdin) != state.size())
            return 1;
        if (mode == "garbage") {
            const wire::Reply reply{7, 1, 1};
            send(&reply, sizeof reply);
        } else if (mode == "too-long") {
            const wire::Reply reply{wire::kSucceeded, wire::kMostFloats + 1, 1};
            send(&reply, sizeof reply);
        } else if (mode == "stalls") {
            std::this_thread::sleep_for(std::chrono::hours(1));
        } else if (mode == "fails" && !refused) {
            refused = true;
            const char message[] = "the window was refused";
            const wire::Reply reply{wire::kFailed, std::uint32_t(std::strlen(message)), 0};
            send(&reply, sizeof reply);
            send(message, std::strlen(message));
        } else {
            const float probability = 0.5f;
            const wire::Reply reply{wire::kSucceeded, 1, std::uint32_t(state.size())};
            send(&reply, sizeof reply);
            send(&probability, sizeof probability);
            send(state.data(), state.size() * sizeof(float));
        }
    }
    return 0;
}
