// The login alert the program gives the download client: two fields, Cancel
// and Login, one answer per question, and no wait without a window.
#include "platform/ui/LoginAlert.h"

#include <gtest/gtest.h>

#include "platform/testing/UiDriver.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace tdl {
namespace {

// Records every reply in order; reply() captures this, so an Answers must outlive the question it
// answers.
struct Answers {
    std::vector<std::optional<LoginAlert::Login>> got;
    LoginAlert::Reply reply() {
        return [this](std::optional<LoginAlert::Login> l) { got.push_back(std::move(l)); };
    }
};

TEST(LoginAlert, AsksForLoginAndPasswordAndAnswersOnce) {
    auto window = test::freshWindow();
    UiDriver ui;
    Answers answers;
    // The message names the host with the realm in parentheses; with an empty realm, as in the
    // second question, the parentheses are left out.
    LoginAlert::ask("127.0.0.1", "Vault", 0, answers.reply());
    auto alerts = ui.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    auto alert = alerts.back();
    EXPECT_EQ(alert->title(), "Login");
    EXPECT_EQ(alert->message(), "127.0.0.1 (Vault)\nEnter your login and password.");
    EXPECT_EQ(alert->alertViewStyle(), AlertViewStyle::LoginAndPasswordInput);
    ASSERT_TRUE(ui.replaceText(*alert->textFieldAtIndex(0), "user"));
    ASSERT_TRUE(ui.replaceText(*alert->textFieldAtIndex(1), "open sesame"));
    // No reply is sent until a button is pressed.
    EXPECT_TRUE(answers.got.empty());
    ASSERT_TRUE(ui.pressAlertButton("Login"));
    ASSERT_EQ(answers.got.size(), 1u);
    ASSERT_TRUE(answers.got[0]);
    EXPECT_EQ(answers.got[0]->user, "user");
    EXPECT_EQ(answers.got[0]->password, "open sesame");
    EXPECT_TRUE(ui.visibleAlerts().empty());

    // A refused login asks again, saying so; Cancel answers "no login".
    LoginAlert::ask("127.0.0.1", "", 1, answers.reply());
    ASSERT_EQ(ui.visibleAlerts().size(), 1u);
    EXPECT_EQ(ui.visibleAlerts().back()->message(), "127.0.0.1\nThe login was not accepted. Try again.");
    ASSERT_TRUE(ui.pressAlertButton("Cancel"));
    ASSERT_EQ(answers.got.size(), 2u);
    EXPECT_FALSE(answers.got[1]);
}

TEST(LoginAlert, WithoutAWindowItAnswersAtOnce) {
    // With the shared application reset there is no window, so ask replies synchronously with no
    // login.
    Application::resetSharedInstance();
    Answers answers;
    LoginAlert::ask("h.example", "R", 0, answers.reply());
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_FALSE(answers.got[0]);
}

}  // namespace
}  // namespace tdl
