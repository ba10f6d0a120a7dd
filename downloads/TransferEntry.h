#pragma once
// One download of the download manager: its request and its progress bar
// (which also holds the row's texts).
#include <memory>

#include "downloads/JRColoredProgressView.h"
#include "platform/net/HttpRequest.h"

namespace tdl {

struct TransferEntry {
    std::shared_ptr<HttpRequest> request;
    std::shared_ptr<JRColoredProgressView> progress;
};

}  // namespace tdl
