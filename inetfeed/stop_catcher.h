// Runs tool code in a test and tells which failure stop, if any, ended it.
#pragma once

#include <functional>
#include <string>

/// Runs `code`. Gives the message of the failure report when the code ended by the failure
/// stop ("Illegal function call"), or the empty text when it ran to its end.
std::string stop_message(const std::function<void()>& code);
