// The information panel's one worker thread: it builds the text of the
// newest request only. A request replaces the one still waiting; a build
// already running finishes and its answer carries the old request's id, so
// the viewer drops it as stale. Dropping the worker joins its thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/page_source.h"
#include "app/core/command/image_info_text.h"

namespace velk::app {

using KnownSize = std::optional<std::pair<uint32_t, uint32_t>>;

struct InfoRequest {
  uint64_t id = 0;
  PageSource page;
  KnownSize known_size;
};

struct InfoDelivery {
  uint64_t id = 0;
  InfoContent content;
};

// Builds one page's content; image_info_text unless a test stands in.
using InfoTextBuilder = std::function<InfoContent(const PageSource&, KnownSize)>;

class InfoWorker {
 public:
  InfoWorker(UiNotifier<InfoDelivery> notifier, InfoTextBuilder build);
  ~InfoWorker();
  InfoWorker(const InfoWorker&) = delete;
  InfoWorker& operator=(const InfoWorker&) = delete;

  // Replaces the waiting request; starts the thread on first use. False
  // when no thread could be started.
  bool request(InfoRequest request);
  // Forgets the waiting request (the panel closed).
  void cancel();

  // Counted for tests: requests built and those replaced before their turn.
  uint64_t built() const;
  uint64_t replaced() const;

 private:
  void run();

  UiNotifier<InfoDelivery> notifier_;
  InfoTextBuilder build_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<InfoRequest> waiting_;
  bool stopping_ = false;
  uint64_t built_ = 0;
  uint64_t replaced_ = 0;
  std::optional<WorkerThread> thread_;
};

}  // namespace velk::app
