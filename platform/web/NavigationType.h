#pragma once
// Why a navigation happens; the values are those the browser's policy code
// compares against.
namespace tdl {

enum class NavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

}  // namespace tdl
