#pragma once
// What a download request drives while it runs (a progress bar, usually):
// the whole size once the response is known, then fractions done.
#include <cstdint>

namespace tdl {

class HttpRequest;

class HttpProgressReceiver {
  public:
    virtual ~HttpProgressReceiver() = default;
    // Fraction 0..1 of the whole file, resumed part included; ends at 1 on success.
    virtual void setProgress(float fraction) = 0;
    // Bytes of the whole file: the announced length plus what a resumed
    // transfer already held. Called at most once per request.
    virtual void requestDidReceiveSize(HttpRequest& request, int64_t bytes) { (void)request, (void)bytes; }
};

}  // namespace tdl
