#pragma once
// The answer to a response policy question: use the response (show it) or
// ignore it. The first answer counts; later ones are dropped. A listener
// released without an answer counts as use, as a web engine treats an
// undecided response.
#include <functional>

namespace tdl {

class PolicyDecisionListener {
  public:
    enum class Decision { Use, Ignore };
    using Handler = std::function<void(Decision)>;

    explicit PolicyDecisionListener(Handler handler) : handler_(std::move(handler)) {}
    ~PolicyDecisionListener();
    PolicyDecisionListener(const PolicyDecisionListener&) = delete;
    PolicyDecisionListener& operator=(const PolicyDecisionListener&) = delete;

    void use() { decide(Decision::Use); }
    void ignore() { decide(Decision::Ignore); }
    bool answered() const { return answered_; }

  private:
    void decide(Decision d);
    Handler handler_;
    bool answered_ = false;
};

}  // namespace tdl
