// What a save sent: the requests a SaveChannel holds, taken after closing it;
// and the save thread as the viewer runs it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/store/stored_files.h"
#include "kit/core/os.h"

namespace velk::app::testing {

// save_thread_main on a channel of its own; finish (or the end of the
// object) closes the channel and waits until everything sent is written.
class SaveThread {
 public:
  SaveThread() {
    auto started = os::Thread::start("save", 256 * 1024, [c = channel_.get()] { save_thread_main(*c); });
    if (started) thread_ = std::move(started).value();
  }
  ~SaveThread() { finish(); }
  bool running() const { return thread_.joinable(); }
  SaveChannel* sender() { return channel_.get(); }
  void finish() {
    channel_->close();
    thread_.join();
  }

 private:
  std::unique_ptr<SaveChannel> channel_ = std::make_unique<SaveChannel>();
  os::Thread thread_;
};

inline std::vector<SaveRequest> sent_requests(SaveChannel& channel) {
  channel.close();
  std::vector<SaveRequest> all;
  for (auto batch = channel.receive_batch(); !batch.empty(); batch = channel.receive_batch())
    for (SaveRequest& r : batch) all.push_back(std::move(r));
  return all;
}

inline std::string request_text(const SaveRequest& request) {
  return std::string(request.bytes.begin(), request.bytes.end());
}

}  // namespace velk::app::testing
