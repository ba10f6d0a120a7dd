/*
 * Builds the login alert's message from host, realm and failure count, and makes sure the reply
 * runs once, whether the user answers or the alert never appears.
 */
#include "platform/ui/LoginAlert.h"

#include <memory>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"

namespace tdl {

void LoginAlert::ask(const std::string& host, const std::string& realm, int failureCount, Reply reply) {
    std::string message = host;
    // A realm is added in parentheses, then the prompt goes on its own line.
    if (!realm.empty()) message += " (" + realm + ")";
    message +=
        failureCount > 0 ? "\nThe login was not accepted. Try again." : "\nEnter your login and password.";
    auto alert = std::make_shared<AlertView>("Login", message, std::weak_ptr<AlertViewDelegate>(),
                                             std::string("Cancel"), std::vector<std::string>{"Login"});
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    // Shared between the handler and the no-window case; whoever answers first empties it.
    auto answer = std::make_shared<Reply>(std::move(reply));
    auto take = [answer]() {
        // Moving the reply out and nulling it makes any later take return an empty function.
        Reply r = std::move(*answer);
        *answer = nullptr;
        return r;
    };
    alert->setHandler([take](AlertView& a, int index) {
        Reply r = take();
        if (!r) return;
        if (index == a.cancelButtonIndex()) {
            r(std::nullopt);
            return;
        }
        auto login = a.textFieldAtIndex(0);
        auto password = a.textFieldAtIndex(1);
        // A missing field gives an empty string.
        r(Login{login ? login->text() : std::string(), password ? password->text() : std::string()});
    });
    alert->show();
    // If the handler has already answered, take returns empty and nothing more is sent.
    if (!alert->isVisible()) {
        if (Reply r = take()) r(std::nullopt);
    }
}

}  // namespace tdl
