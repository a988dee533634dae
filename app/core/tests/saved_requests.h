// What a save sent: the requests a SaveChannel holds, taken after closing it.
#pragma once

#include <string>
#include <vector>

#include "app/core/stored_files.h"

namespace velk::app::testing {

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
