#pragma once
// The "pull down to refresh" header above a scroll view's content: dragging
// the content down past the header's height and letting go starts a refresh;
// finishedLoading() puts the header away again.
#include <functional>
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace tdl {

class PullToRefreshView : public View {
  public:
    enum class State { Normal, Pulling, Loading };
    static constexpr double kHeight = 60;

    // Framed just above the content of scrollView, autoresized with its width,
    // and follows its drags; the caller adds it to scrollView.
    explicit PullToRefreshView(const std::shared_ptr<ScrollView>& scrollView);
    ~PullToRefreshView() override;
    const char* className() const override { return "PullToRefreshView"; }

    void setRefreshHandler(std::function<void()> fn) { onRefresh_ = std::move(fn); }
    State state() const { return state_; }
    bool isLoading() const { return state_ == State::Loading; }
    // The status line shown ("Pull down to refresh...", "Release to refresh...", "Loading...").
    std::string statusText() const { return status_->text(); }
    const std::shared_ptr<Label>& statusLabel() const { return status_; }
    // Back to normal and the content back in place.
    void finishedLoading();

  private:
    void scrollEvent(ScrollView& s, ScrollView::ScrollEvent e);
    void setState(State s);
    std::weak_ptr<ScrollView> scrollView_;
    std::shared_ptr<Label> status_;
    std::function<void()> onRefresh_;
    State state_ = State::Normal;
    double insetBefore_ = 0;
};

}  // namespace tdl
