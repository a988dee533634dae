// What the Explorer verb's server shares across the process: the request a
// start-up run waits for, the first window once it exists, and whether a
// start-up object still keeps the server alive. Each under its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/process/launch.h"

namespace velk::app {

// The files Explorer asked to open, with the verb's bench options.
struct DelegateRequest {
  std::vector<std::string> paths;  // in selection order
  std::optional<uint64_t> bench_start;
  std::optional<std::string> bench_out;
};

struct DelegateParameters {
  std::optional<uint64_t> bench_start;
  std::optional<std::string> bench_out;
};

// The verb's parameter text split at Unicode white space: the token after
// "--bench-start" is a decimal number (a leading "+" allowed; anything else
// unsets it), the one after "--bench-out" the bench path; later ones win.
DelegateParameters parse_delegate_parameters(std::string_view text);

// The start-up slot: a newer request replaces an older one.
void put_startup_delegate_request(DelegateRequest request);
std::optional<DelegateRequest> take_startup_delegate_request();

// The launch a delivered request makes; none when it holds no path.
std::optional<LaunchRequest> launch_from_delegate(DelegateRequest request, const LaunchPathMaker& make_path);

enum class DelegateWindow : uint8_t { None, Published, HandedOff };

// Records the start-up's first window once; true when this call recorded it.
bool publish_delegate_window_state(uintptr_t window);
// The request went to an instance that already runs.
void mark_delegate_handed_off();
DelegateWindow delegate_window_state();

// A start-up object was made: the server lives until it is released.
void note_delegate_server_counted();
void note_delegate_server_released();
// Waits for the release when a start-up object was made, at most `limit`;
// at once otherwise. True when nothing is left to wait for.
bool wait_delegate_release(std::chrono::milliseconds limit = std::chrono::seconds(10));

// Back to a fresh process (tests).
void reset_delegate_state();

}  // namespace velk::app
