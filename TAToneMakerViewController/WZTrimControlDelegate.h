#pragma once
// What the trim control tells its owner: the chosen start and end, in seconds.
namespace tdl {

class WZTrimControl;

class WZTrimControlDelegate {
  public:
    virtual ~WZTrimControlDelegate() = default;
    virtual void trimControlDidChange(WZTrimControl& control, float leftValue, float rightValue) = 0;
};

}  // namespace tdl
